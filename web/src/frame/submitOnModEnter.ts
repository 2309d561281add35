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
