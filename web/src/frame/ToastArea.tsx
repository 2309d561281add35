import { useEffect, useState } from 'react';
import { Toaster } from '../ui';
import { THEME_EVENT, THEME_KEY, currentTheme } from './theme';

/** The toast area, bottom right, redrawn when the theme changes here or in another page. */
export function ToastArea() {
  const [theme, setTheme] = useState(currentTheme);
  useEffect(() => {
    const reread = () => setTheme(currentTheme());
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === THEME_KEY) reread();
    };
    window.addEventListener(THEME_EVENT, reread);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(THEME_EVENT, reread);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return <Toaster theme={theme} />;
}
