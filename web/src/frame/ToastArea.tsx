import { Toaster } from '../ui';
import { useTheme } from './layout/useTheme';

/** The toast area, bottom right, redrawn when the theme changes here or in another page. */
export function ToastArea() {
  return <Toaster theme={useTheme()} />;
}
