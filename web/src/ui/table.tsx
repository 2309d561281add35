import type { ComponentProps } from 'react';
import { cx } from './cx';

// A plain data table. Long tables are drawn by the virtual list instead; this one is for the
// short ones (a report, a settings list) whose rows all fit on the page.

export function Table({ className, ...props }: ComponentProps<'table'>) {
  return (
    <div data-slot="table-container" className="relative w-full overflow-x-auto">
      <table data-slot="table" className={cx('w-full caption-bottom border-collapse text-sm', className)} {...props} />
    </div>
  );
}

export function TableHeader({ className, ...props }: ComponentProps<'thead'>) {
  return <thead data-slot="table-header" className={cx('[&_tr]:border-b', className)} {...props} />;
}

export function TableBody({ className, ...props }: ComponentProps<'tbody'>) {
  return <tbody data-slot="table-body" className={cx('[&_tr:last-child]:border-0', className)} {...props} />;
}

export function TableFooter({ className, ...props }: ComponentProps<'tfoot'>) {
  return <tfoot data-slot="table-footer" className={cx('border-t bg-muted/50 font-medium', className)} {...props} />;
}

export function TableRow({ className, ...props }: ComponentProps<'tr'>) {
  return <tr data-slot="table-row" className={cx('border-b transition-colors hover:bg-muted/50 data-[state=selected]:bg-muted', className)} {...props} />;
}

export type TableAlign = 'left' | 'right' | 'center';

const alignClasses: Record<TableAlign, string> = { left: 'text-left', right: 'text-right tabular-nums', center: 'text-center' };

export function TableHead({ className, align = 'left', ...props }: Omit<ComponentProps<'th'>, 'align'> & { align?: TableAlign }) {
  return (
    <th
      data-slot="table-head"
      className={cx('h-9 whitespace-nowrap px-2 align-middle text-xs font-medium text-muted-foreground', alignClasses[align], className)}
      {...props}
    />
  );
}

export function TableCell({ className, align = 'left', ...props }: Omit<ComponentProps<'td'>, 'align'> & { align?: TableAlign }) {
  return <td data-slot="table-cell" className={cx('px-2 py-2 align-middle', alignClasses[align], className)} {...props} />;
}

export function TableCaption({ className, ...props }: ComponentProps<'caption'>) {
  return <caption data-slot="table-caption" className={cx('mt-3 text-sm text-muted-foreground', className)} {...props} />;
}
