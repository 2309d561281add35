import * as CheckboxPrimitive from '@radix-ui/react-checkbox';
import { CheckIcon } from 'lucide-react';
import type { ComponentProps } from 'react';
import { cx } from './cx';

/** The box's look, for a checkbox drawn without the primitive (rows of a long list). */
export const checkboxClasses = [
  'peer size-4 shrink-0 rounded-sm border border-input',
  'outline-none focus-visible:ring-2 focus-visible:ring-ring/40',
  'data-[state=checked]:border-primary data-[state=checked]:bg-primary data-[state=checked]:text-primary-foreground',
  'disabled:cursor-not-allowed disabled:opacity-50',
].join(' ');

export function Checkbox({ className, ...props }: ComponentProps<typeof CheckboxPrimitive.Root>) {
  return (
    <CheckboxPrimitive.Root data-slot="checkbox" className={cx(checkboxClasses, className)} {...props}>
      <CheckboxPrimitive.Indicator data-slot="checkbox-indicator" className="flex items-center justify-center">
        <CheckIcon className="size-3.5" />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}
