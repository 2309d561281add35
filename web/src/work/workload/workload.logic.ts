// The workload without the screen: a member's planned hours against the weekly capacity, and the
// bands the bar is drawn in.

import type { ProgressTone } from '../../ui';

/** Hours a person has in a week. */
export const CAPACITY_HOURS = 40;
/** The bucket of open tasks without assignees. */
export const UNASSIGNED = '__unassigned__';

export interface Load {
  /** round(hours / capacity × 100); may exceed 100. */
  percent: number;
  /** The bar's width: the percent, at most 100. */
  width: number;
  /** Red above the capacity, amber above 80 % of it, green otherwise. */
  tone: Extract<ProgressTone, 'destructive' | 'warning' | 'success'>;
}

export function loadOf(hours: number): Load {
  const ratio = (Number(hours) || 0) / CAPACITY_HOURS;
  const percent = Math.round(ratio * 100);
  return { percent, width: Math.min(100, percent), tone: ratio > 1 ? 'destructive' : ratio > 0.8 ? 'warning' : 'success' };
}

/** Planned hours to one decimal, with the ru-RU decimal comma: "6 ч", "7,5 ч". */
export function formatHours(hours: number): string {
  return `${String(Math.round((Number(hours) || 0) * 10) / 10).replace('.', ',')} ч`;
}
