import type { CSSProperties } from 'react';
import { Toaster as SonnerToaster, toast } from 'sonner';

/** Shows a toast: `toast(text)`, `toast.success(text)`, `toast.error(text, { description })`. */
export { toast };

export type ToasterTheme = 'light' | 'dark';

/** Where the toasts stand: bottom right, or top centre (out of a dialog's footer). */
export type ToasterPosition = 'bottom-right' | 'top-center';

export interface ToasterProps {
  theme: ToasterTheme;
  position?: ToasterPosition;
}

// Plain toasts take the popover colours of the current theme; success and error keep sonner's
// rich colours, which it has for both themes.
const plainColours = {
  '--normal-bg': 'var(--popover)',
  '--normal-text': 'var(--popover-foreground)',
  '--normal-border': 'var(--border)',
  '--border-radius': 'var(--radius)',
} as CSSProperties;

/** The toast area, bottom right unless told. The caller passes the theme so the kit stays free of app state. */
export function Toaster({ theme, position = 'bottom-right' }: ToasterProps) {
  return (
    <SonnerToaster
      theme={theme}
      position={position}
      richColors
      closeButton
      style={plainColours}
      toastOptions={{ style: { fontFamily: 'var(--font-sans)' } }}
    />
  );
}
