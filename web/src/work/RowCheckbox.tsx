import { CheckIcon } from 'lucide-react';
import { checkboxClasses, cx } from '../ui';

export interface RowCheckboxProps {
  checked: boolean;
  onCheckedChange: () => void;
  'aria-label': string;
  className?: string;
}

/**
 * The checkbox of a task row: the kit's checkbox as a plain button (role, state, look and keys
 * the same: Space toggles, Enter does not), without the primitive's context, state and presence
 * machinery, which a list mounts twice a row as it scrolls. Never inside a form.
 */
export function RowCheckbox({ checked, onCheckedChange, className, 'aria-label': label }: RowCheckboxProps) {
  const state = checked ? 'checked' : 'unchecked';
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      data-state={state}
      data-slot="checkbox"
      value="on"
      className={cx(checkboxClasses, className)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') event.preventDefault();
      }}
      onClick={onCheckedChange}
    >
      {checked ? (
        <span data-state={state} data-slot="checkbox-indicator" className="flex items-center justify-center" style={{ pointerEvents: 'none' }}>
          <CheckIcon className="size-3.5" />
        </span>
      ) : null}
    </button>
  );
}
