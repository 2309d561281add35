import type { ReactNode } from 'react';
import { cx } from './cx';
import { Label } from './label';

export interface FieldProps {
  label: ReactNode;
  /** The id of the control, which the label is bound to. */
  htmlFor: string;
  children: ReactNode;
  className?: string;
}

/** A labelled field: the label above its control. */
export function Field({ label, htmlFor, children, className }: FieldProps) {
  return (
    <div data-slot="field" className={cx('flex flex-col gap-1.5', className)}>
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
    </div>
  );
}
