import type { ComponentProps } from 'react';
import { cx } from './cx';

export type ProgressTone = 'primary' | 'success' | 'warning' | 'destructive' | 'muted';

export const progressTones: Record<ProgressTone, string> = {
  primary: 'bg-primary',
  success: 'bg-emerald-500',
  warning: 'bg-amber-500',
  destructive: 'bg-destructive',
  muted: 'bg-muted-foreground',
};

/** How much of the bar is filled, in per cent: 0–100, whatever the value and maximum. */
export function progressPercent(value: number | null | undefined, max = 100): number {
  if (value === null || value === undefined || !Number.isFinite(value) || !Number.isFinite(max) || max <= 0) return 0;
  return Math.min(100, Math.max(0, (value / max) * 100));
}

export interface ProgressProps extends Omit<ComponentProps<'div'>, 'children'> {
  value: number | null | undefined;
  max?: number;
  tone?: ProgressTone;
  /** The accessible name of the bar. */
  label?: string;
}

/** A thin horizontal bar filled to `value` of `max`. */
export function Progress({ value, max = 100, tone = 'primary', label, className, ...props }: ProgressProps) {
  const percent = progressPercent(value, max);
  return (
    <div
      data-slot="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={value ?? undefined}
      className={cx('relative h-2 w-full overflow-hidden rounded-full bg-muted', className)}
      {...props}
    >
      <div data-slot="progress-fill" className={cx('h-full rounded-full transition-[width]', progressTones[tone])} style={{ width: `${percent}%` }} />
    </div>
  );
}
