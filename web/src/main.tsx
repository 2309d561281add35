// The entry: small on purpose. The page shows the loading screen of index.html as soon as this
// has run; the interface's code (app.tsx and everything under it) loads after that frame, while
// the session's first round trips to the shell (settings, the vault's key derivation) already run.
import './styles/index.css';
import { applyTheme, currentTheme } from './frame/theme';
import { insideShell } from './bridge/invoke';
import { initializeSession } from './session/session';

// Before anything is drawn, so that the first frame already has the right colours.
applyTheme(currentTheme());

const container = document.getElementById('root');
if (!container) throw new Error('root container missing');
const root = container;

// RootView's own call joins this one.
void initializeSession();

// requestAnimationFrame runs just before a frame is painted, so a task queued from it runs
// after the paint.
const afterNextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

// Loading failures reach index.html's guard as an unhandled rejection.
void afterNextPaint()
  .then(() => {
    // The last run's first reads, started now (a small module of their own): the store answers
    // them while the interface's code loads, and the views draw their rows in their first render.
    if (insideShell()) void import('./store/startReads').then(({ startRememberedReads }) => startRememberedReads());
    return import('./app');
  })
  .then(({ mountApp }) => mountApp(root));
