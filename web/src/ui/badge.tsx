import type { ComponentProps } from 'react';
import { cx } from './cx';

export type BadgeVariant = 'default' | 'secondary' | 'outline' | 'muted' | 'destructive' | 'success' | 'warning' | 'info';

export const badgeVariants: Record<BadgeVariant, string> = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-secondary text-secondary-foreground',
  outline: 'text-foreground',
  muted: 'text-muted-foreground',
  destructive: 'border-transparent bg-destructive/15 text-destructive',
  success: 'border-transparent bg-emerald-500/15 text-emerald-700 dark:text-emerald-400',
  warning: 'border-transparent bg-amber-500/15 text-amber-700 dark:text-amber-400',
  info: 'border-transparent bg-sky-500/15 text-sky-700 dark:text-sky-400',
};

export interface BadgeProps extends ComponentProps<'span'> {
  variant?: BadgeVariant;
}

/** A small label: a status, a priority, a count. */
export function Badge({ variant = 'outline', className, ...props }: BadgeProps) {
  return (
    <span
      data-slot="badge"
      data-variant={variant}
      className={cx(
        'inline-flex shrink-0 items-center gap-1 whitespace-nowrap rounded border px-1.5 text-xs font-medium leading-5',
        "[&_svg:not([class*='size-'])]:size-3",
        badgeVariants[variant],
        className,
      )}
      {...props}
    />
  );
}
