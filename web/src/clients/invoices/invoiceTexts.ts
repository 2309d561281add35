// Texts of the invoice views: dates, amounts and the colours of the status labels.

import { formatDayMonthYear, invoiceDay } from '../../lib/days';
import { formatMoney } from '../../lib/money';

/** Amounts of invoices are always roubles. */
export const rub = (amount: number | null | undefined) => formatMoney(amount, 'RUB');

/** "5 мая 2026 г.": the local calendar date of a stored instant; "—" when there is none. */
export function invoiceDate(stored: string | null | undefined): string {
  return formatDayMonthYear(invoiceDay.toDay(stored)) || '—';
}

/** The colour of a status label in the list, by the status's tone. */
export const TONE_TEXT: Record<string, string> = {
  muted: 'text-muted-foreground',
  sky: 'text-sky-600 dark:text-sky-400',
  amber: 'text-amber-600 dark:text-amber-400',
  green: 'text-emerald-600 dark:text-emerald-400',
  rose: 'text-rose-600 dark:text-rose-400',
};
