// The interface itself, loaded by main.tsx once the window shows the loading screen.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initialNavigation } from './frame/navigation';
import { RootView } from './frame/RootView';
import { preloadRemainingViews, preloadSectionView } from './frame/sectionView';
import { SECTION_BY_KEY, SECTIONS } from './frame/sections';
import { ToastArea } from './frame/ToastArea';
import { TooltipProvider } from './ui';

export function mountApp(container: HTMLElement): void {
  // The open section's code loads while the session and the workspace's file are opened; the
  // other sections' once it shows its content.
  preloadSectionView(SECTION_BY_KEY[initialNavigation().section].view);
  void preloadRemainingViews(SECTIONS.map((section) => section.view));
  createRoot(container).render(
    <StrictMode>
      <TooltipProvider>
        <RootView />
      </TooltipProvider>
      <ToastArea />
    </StrictMode>,
  );
}
