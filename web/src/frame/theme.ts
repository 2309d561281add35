import { readPref, writePref } from '../lib/prefs';

export type Theme = 'light' | 'dark';

export const THEME_KEY = 'velmora.theme';
/** Dispatched on the window after every change, for parts that draw with the theme (the toasts). */
export const THEME_EVENT = 'velmora:theme';

/** The stored theme; anything but "light" (nothing stored included) is dark. */
export function currentTheme(): Theme {
  return readPref(THEME_KEY) === 'light' ? 'light' : 'dark';
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
  writePref(THEME_KEY, theme);
  window.dispatchEvent(new Event(THEME_EVENT));
}

export function toggleTheme(): Theme {
  const next: Theme = currentTheme() === 'dark' ? 'light' : 'dark';
  applyTheme(next);
  return next;
}
