// The pure parts of the analytics reports: the period bounds, the win rate, the revenue by
// month gathered per month, and logged time in hours.

import { localMonthStart, localQuarterStart, localYearStart } from '../../lib/days';
import type { CurrencySum } from '../../lib/money';

export type PeriodKey = 'month' | 'quarter' | 'year' | 'all';

export const PERIODS: readonly { key: PeriodKey; label: string }[] = [
  { key: 'month', label: 'Месяц' },
  { key: 'quarter', label: 'Квартал' },
  { key: 'year', label: 'Год' },
  { key: 'all', label: 'Всё' },
];

/** The start of a period as ISO UTC text; "0000" for all time, which sorts before every stored instant. */
export function periodStart(period: PeriodKey, now: Date): string {
  switch (period) {
    case 'month':
      return localMonthStart(now).toISOString();
    case 'quarter':
      return localQuarterStart(now).toISOString();
    case 'year':
      return localYearStart(now).toISOString();
    case 'all':
      return '0000';
  }
}

/** won ÷ (won + lost) in whole per cent; null when nothing was closed. */
export function winRate(won: number, lost: number): number | null {
  const closed = won + lost;
  return closed === 0 ? null : Math.round((won / closed) * 100);
}

/** Logged seconds in hours: one decimal below ten hours ("2.5 ч", "10.0 ч" for 35,999 s), whole from ten on ("14 ч"). */
export function formatHours(seconds: number | null | undefined): string {
  const hours = Number(seconds ?? 0) / 3600;
  return hours >= 10 ? `${Math.round(hours)} ч` : `${hours.toFixed(1)} ч`;
}

/** Per-cent of a lead source's leads that were converted, 0 without leads. */
export function conversionPercent(count: number, converted: number): number {
  return count === 0 ? 0 : Math.round((converted / count) * 100);
}

export interface MonthCurrencyRow {
  month: string;
  currency: string | null;
  sum: number | null;
}

export interface RevenueMonth {
  month: string;
  /** The month's rouble sum (RUB or no currency), which the bar shows. */
  roubles: number;
  sums: CurrencySum[];
}

/** Rows of (month, currency, sum), newest month first, gathered per month; the six newest months. */
export function revenueByMonth(rows: readonly MonthCurrencyRow[], limit = 6): RevenueMonth[] {
  const months: RevenueMonth[] = [];
  for (const row of rows) {
    let month = months[months.length - 1];
    if (!month || month.month !== row.month) {
      month = { month: row.month, roubles: 0, sums: [] };
      months.push(month);
    }
    month.sums.push({ currency: row.currency, sum: row.sum });
    if (row.currency === null || row.currency === 'RUB') month.roubles += Number(row.sum ?? 0);
  }
  return months.slice(0, limit);
}
