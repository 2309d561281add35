// The calendar without the screen: the six-week grid of a month in local time, the names, and the
// priority colours of the dots.

import { localDayOf } from '../../lib/days';

export const GRID_DAYS = 42;
/** Tasks shown in a cell before "+N ещё". */
export const CELL_TASKS = 3;

export const MONTH_NAMES = [
  'Январь',
  'Февраль',
  'Март',
  'Апрель',
  'Май',
  'Июнь',
  'Июль',
  'Август',
  'Сентябрь',
  'Октябрь',
  'Ноябрь',
  'Декабрь',
];

export const WEEKDAY_NAMES = ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'];

/** Local midnight of the 1st of the month `offset` months from the one `day` falls in. */
export function monthStart(day: Date, offset = 0): Date {
  return new Date(day.getFullYear(), day.getMonth() + offset, 1);
}

/** "Декабрь 2026" */
export function monthTitle(month: Date): string {
  return `${MONTH_NAMES[month.getMonth()]} ${month.getFullYear()}`;
}

/** The Monday on or before the 1st of the month (Sunday counts as the week's last day). */
export function gridStart(month: Date): Date {
  const first = monthStart(month);
  const back = (first.getDay() + 6) % 7;
  return new Date(first.getFullYear(), first.getMonth(), 1 - back);
}

export interface GridDay {
  /** "YYYY-MM-DD", local. */
  day: string;
  /** The day of the month. */
  date: number;
  /** Local midnight at its start and at the start of the next day, as ISO UTC text. */
  from: string;
  to: string;
  inMonth: boolean;
}

/**
 * The 42 days of the grid. Each day runs from its local midnight to the next one, built from the
 * calendar date rather than by adding 24 hours, so days around a clock change keep their dates.
 */
export function monthGrid(month: Date): GridDay[] {
  const start = gridStart(month);
  const days: GridDay[] = [];
  for (let index = 0; index < GRID_DAYS; index += 1) {
    const begin = new Date(start.getFullYear(), start.getMonth(), start.getDate() + index);
    const end = new Date(start.getFullYear(), start.getMonth(), start.getDate() + index + 1);
    days.push({
      day: localDayOf(begin),
      date: begin.getDate(),
      from: begin.toISOString(),
      to: end.toISOString(),
      inMonth: begin.getMonth() === month.getMonth() && begin.getFullYear() === month.getFullYear(),
    });
  }
  return days;
}

const PRIORITY_DOTS: Record<string, string> = {
  URGENT: 'bg-rose-500',
  HIGH: 'bg-amber-500',
  MEDIUM: 'bg-sky-500',
  LOW: 'bg-slate-400',
};

/** The dot colour of a priority; a missing or unknown one takes the medium colour. */
export function priorityDot(priority: string | null | undefined): string {
  return PRIORITY_DOTS[priority ?? ''] ?? PRIORITY_DOTS.MEDIUM;
}

/** How many tasks a cell holds beyond the ones it shows; 0 when all are shown. */
export function moreCount(total: number): number {
  return Math.max(0, total - CELL_TASKS);
}
