// The interface itself, loaded by main.tsx once the window shows the loading screen.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RootView } from './frame/RootView';
import { ToastArea } from './frame/ToastArea';
import { TooltipProvider } from './ui';

export function mountApp(container: HTMLElement): void {
  createRoot(container).render(
    <StrictMode>
      <TooltipProvider>
        <RootView />
      </TooltipProvider>
      <ToastArea />
    </StrictMode>,
  );
}
