import type { ComponentProps } from 'react';
import { fieldClasses } from './input';
import { cx } from './cx';

export function Textarea({ className, ...props }: ComponentProps<'textarea'>) {
  return <textarea data-slot="textarea" className={cx(fieldClasses, 'px-3 py-2 leading-relaxed', className)} {...props} />;
}
