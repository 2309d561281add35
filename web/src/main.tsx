import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import { RootView } from './frame/RootView';
import { ToastArea } from './frame/ToastArea';
import { applyTheme, currentTheme } from './frame/theme';
import { TooltipProvider } from './ui';

// Before anything is drawn, so that the first frame already has the right colours.
applyTheme(currentTheme());

const container = document.getElementById('root');
if (!container) throw new Error('root container missing');
createRoot(container).render(
  <StrictMode>
    <TooltipProvider>
      <RootView />
    </TooltipProvider>
    <ToastArea />
  </StrictMode>,
);
