import type { ReactNode } from 'react';
import { cx } from '../../ui';

export interface CollectionToolbarProps {
  /** The filters: they wrap onto more lines inside their own part when the window is narrow. */
  children: ReactNode;
  /** What stays at the right end of the first line whatever the filters do ("Колонки", the layout switch). */
  end?: ReactNode;
  className?: string;
}

/** The filter bar of a list or board. */
export function CollectionToolbar({ children, end, className }: CollectionToolbarProps) {
  return (
    <div data-slot="collection-toolbar" className={cx('flex items-start gap-2', className)}>
      <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2">{children}</div>
      {end ? <div className="flex shrink-0 items-center gap-2">{end}</div> : null}
    </div>
  );
}
