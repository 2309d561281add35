import { Skeleton, cx } from '../ui';

export interface PlaceholderBarsProps {
  /** How many rows are expected; each view gives its own. */
  count: number;
  /** Classes of one bar, to take the shape of the rows to come (height, width). */
  barClassName?: string;
  className?: string;
}

/** Grey pulsing bars shown while a view's watched query loads. */
export function PlaceholderBars({ count, barClassName = 'h-10', className }: PlaceholderBarsProps) {
  return (
    <div data-slot="placeholder-bars" aria-busy="true" className={cx('flex flex-col gap-2', className)}>
      {Array.from({ length: count }, (_, index) => (
        <Skeleton key={index} className={cx('w-full', barClassName)} />
      ))}
    </div>
  );
}
