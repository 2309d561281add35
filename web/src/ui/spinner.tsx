import { LoaderCircleIcon } from 'lucide-react';
import type { ComponentProps } from 'react';
import { cx } from './cx';

export function Spinner({ className, ...props }: ComponentProps<'svg'>) {
  return <LoaderCircleIcon data-slot="spinner" aria-hidden="true" className={cx('size-4 animate-spin', className)} {...props} />;
}
