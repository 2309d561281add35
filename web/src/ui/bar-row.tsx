import type { ReactNode } from 'react';
import { cx } from './cx';
import { progressPercent, progressTones, type ProgressTone } from './progress';

export interface BarRowProps {
  /** What the bar stands for, at the left. */
  label: ReactNode;
  value: number;
  /** The largest value of the chart: its bar fills the whole width. */
  max: number;
  /** The value as shown at the right (a formatted amount); the plain number when absent. */
  display?: ReactNode;
  tone?: ProgressTone;
  /** A colour of its own (a stage colour), drawn instead of the tone. */
  color?: string;
  className?: string;
}

/** One row of a horizontal bar chart: label, bar scaled to the chart's maximum, value. */
export function BarRow({ label, value, max, display, tone = 'primary', color, className }: BarRowProps) {
  const percent = progressPercent(value, max);
  return (
    <div data-slot="bar-row" className={cx('grid grid-cols-[minmax(0,10rem)_1fr_auto] items-center gap-3 text-sm', className)}>
      <span className="truncate" title={typeof label === 'string' ? label : undefined}>
        {label}
      </span>
      <div className="h-2.5 w-full overflow-hidden rounded-full bg-muted">
        <div
          data-slot="bar-row-fill"
          className={cx('h-full rounded-full', color === undefined && progressTones[tone])}
          style={{ width: `${percent}%`, ...(color !== undefined ? { backgroundColor: color } : {}) }}
        />
      </div>
      <span className="text-right tabular-nums text-muted-foreground">{display ?? value}</span>
    </div>
  );
}
