// My day without the screen: the bounds its queries compare against, and the texts of its lines.
// Its days are UTC days, unlike the task board's local ones.

import { utcDayStart } from '../../lib/days';

export const DAY_MS = 86_400_000;
/** Deals not updated for longer than this are listed as standing still. */
export const STALE_DEAL_DAYS = 7;
/** Reminders due up to this far ahead are listed. */
export const REMINDER_HORIZON_DAYS = 7;

export interface MyDayBounds {
  /** Midnight UTC of the current UTC date: deadlines before it are overdue. */
  todayStart: string;
  /** One day later: deadlines before it are listed. */
  tomorrowStart: string;
  /** Reminders at or before it are listed. */
  reminderLimit: string;
  /** Deals updated before it stand still. */
  staleLimit: string;
}

export function myDayBounds(now: Date): MyDayBounds {
  const today = utcDayStart(now);
  return {
    todayStart: today.toISOString(),
    tomorrowStart: new Date(today.getTime() + DAY_MS).toISOString(),
    reminderLimit: new Date(now.getTime() + REMINDER_HORIZON_DAYS * DAY_MS).toISOString(),
    staleLimit: new Date(now.getTime() - STALE_DEAL_DAYS * DAY_MS).toISOString(),
  };
}

/** A deadline before today's UTC start (compared as ISO texts). */
export function isOverdue(dueDate: string | null, todayStart: string): boolean {
  return dueDate !== null && dueDate < todayStart;
}

/** Whole days since an instant, rounded down; 0 for a time that does not parse. */
export function daysSince(instant: string | null, now: Date): number {
  if (!instant) return 0;
  const time = new Date(instant).getTime();
  return Number.isNaN(time) ? 0 : Math.floor((now.getTime() - time) / DAY_MS);
}

const MONTHS_SHORT = ['янв.', 'февр.', 'мар.', 'апр.', 'мая', 'июн.', 'июл.', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.'];
const pad2 = (value: number): string => String(value).padStart(2, '0');

function instantOf(text: string | null | undefined): Date | null {
  if (!text) return null;
  const instant = new Date(text);
  return Number.isNaN(instant.getTime()) ? null : instant;
}

/** "14 дек." in local time; "—" without a readable instant. */
export function shortDate(text: string | null | undefined): string {
  const instant = instantOf(text);
  return instant ? `${instant.getDate()} ${MONTHS_SHORT[instant.getMonth()]}` : '—';
}

/** "14 дек., 09:05" in local time; "—" without a readable instant. */
export function shortDateTime(text: string | null | undefined): string {
  const instant = instantOf(text);
  return instant ? `${shortDate(text)}, ${pad2(instant.getHours())}:${pad2(instant.getMinutes())}` : '—';
}
