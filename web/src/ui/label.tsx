import type { ComponentProps } from 'react';
import { cx } from './cx';

export function Label({ className, ...props }: ComponentProps<'label'>) {
  return (
    <label
      data-slot="label"
      className={cx('flex select-none items-center gap-2 text-sm font-medium leading-none', 'peer-disabled:cursor-not-allowed peer-disabled:opacity-50', className)}
      {...props}
    />
  );
}
