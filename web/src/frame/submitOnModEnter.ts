import type { KeyboardEvent } from 'react';

/** A key handler for forms and multi-line fields: Ctrl+Enter or Cmd+Enter runs the action. */
export function submitOnModEnter(action: () => void, disabled = false) {
  return (event: KeyboardEvent) => {
    if (disabled) return;
    if ((event.metaKey || event.ctrlKey) && event.key === 'Enter') {
      event.preventDefault();
      action();
    }
  };
}

/** A key handler for one-line fields that add or save what was typed: Enter runs the action. */
export function submitOnEnter(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      action();
    }
  };
}
