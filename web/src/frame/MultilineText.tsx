import type { ComponentProps } from 'react';
import { Textarea, cx } from '../ui';

/** The multi-line box for descriptions, comments and notes: full width, at least 64 px high. */
export function MultilineText({ className, ...props }: ComponentProps<'textarea'>) {
  return <Textarea className={cx('min-h-16 w-full', className)} {...props} />;
}
