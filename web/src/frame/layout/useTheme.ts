import { useEffect, useState } from 'react';
import { THEME_EVENT, THEME_KEY, currentTheme, type Theme } from '../theme';

/** The current theme, redrawn whenever it is applied here (header, palette, settings) or in another page. */
export function useTheme(): Theme {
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
  return theme;
}
