import type { ComponentProps } from 'react';
import { cx } from './cx';

export const fieldClasses = [
  'w-full min-w-0 rounded-md border border-input bg-transparent text-sm text-foreground',
  'placeholder:text-muted-foreground',
  'outline-none focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40',
  'disabled:cursor-not-allowed disabled:opacity-50',
  'aria-invalid:border-destructive',
].join(' ');

export function Input({ className, type = 'text', ...props }: ComponentProps<'input'>) {
  return (
    <input
      data-slot="input"
      type={type}
      className={cx(fieldClasses, 'h-9 px-3 py-1', 'file:mr-3 file:border-0 file:bg-transparent file:text-sm file:font-medium file:text-foreground', className)}
      {...props}
    />
  );
}
