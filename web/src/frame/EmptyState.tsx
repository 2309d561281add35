import type { ComponentType, ReactNode } from 'react';
import { cx } from '../ui';

export interface EmptyStateProps {
  /** A lucide icon (or any component taking a class name). */
  icon: ComponentType<{ className?: string }>;
  title: ReactNode;
  hint?: ReactNode;
  className?: string;
}

/** What a list shows when it has nothing: a dashed box with a large muted icon, a title and a hint. */
export function EmptyState({ icon: Icon, title, hint, className }: EmptyStateProps) {
  return (
    <div
      data-slot="empty-state"
      className={cx('flex flex-col items-center justify-center gap-2 rounded-lg border border-dashed px-6 py-12 text-center', className)}
    >
      <Icon className="size-10 text-muted-foreground" />
      <div className="font-medium">{title}</div>
      {hint ? <div className="max-w-sm text-sm text-muted-foreground">{hint}</div> : null}
    </div>
  );
}
