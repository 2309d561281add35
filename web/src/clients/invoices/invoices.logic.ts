// The invoices' pure parts: the amounts, the status rule of a recorded payment, the status the
// list shows, the number of a new invoice and the rules of the editor's number fields.

import { decimalOr } from '../../lib/numbers';
import { INVOICE_STATUSES, isInvoiceStatus, type InvoiceStatus } from '../../lib/labels';

export { INVOICE_STATUSES, type InvoiceStatus };

/** One invoice as the list reads it, with its sums computed in SQL. */
export interface InvoiceListRow {
  id: string;
  number: string | null;
  status: string | null;
  issueDate: string | null;
  dueDate: string | null;
  companyName: string | null;
  total: number;
  paid: number;
}

export interface InvoiceRecord {
  id: string;
  number: string | null;
  status: string | null;
  issueDate: string | null;
  dueDate: string | null;
  notes: string | null;
  companyId: string | null;
}

export interface InvoiceLine {
  id: string;
  name: string | null;
  quantity: number | null;
  price: number | null;
}

export interface InvoicePaymentRow {
  id: string;
  amount: number | null;
  paidAt: string | null;
  note: string | null;
}

/** A line's amount in the editor: a missing quantity counts as 1, a missing price as 0. */
export function lineAmount(line: Pick<InvoiceLine, 'quantity' | 'price'>): number {
  return (line.quantity ?? 1) * (line.price ?? 0);
}

export interface InvoiceAmounts {
  total: number;
  paid: number;
  /** Total minus paid, never below 0. */
  remaining: number;
}

/** The editor's sums over the lines and payments it holds. */
export function invoiceAmounts(lines: readonly Pick<InvoiceLine, 'quantity' | 'price'>[], payments: readonly Pick<InvoicePaymentRow, 'amount'>[]): InvoiceAmounts {
  const total = lines.reduce((sum, line) => sum + lineAmount(line), 0);
  const paid = payments.reduce((sum, payment) => sum + (payment.amount ?? 0), 0);
  return { total, paid, remaining: Math.max(0, total - paid) };
}

/**
 * The status after a payment, from the invoice total, everything paid with it and the status it
 * had (NULL counting as a draft).
 */
export function nextInvoiceStatus(total: number, paid: number, current: string | null): string {
  const status = current ?? 'DRAFT';
  if (status === 'DRAFT' && paid === 0) return 'DRAFT';
  if (total > 0 && paid >= total) return 'PAID';
  if (paid > 0) return 'PARTIALLY_PAID';
  if (status === 'PAID' || status === 'PARTIALLY_PAID') return 'SENT';
  return status;
}

/**
 * The status the list shows: "overdue" in place of any stored status but paid when the due
 * instant lies before now (never stored); a NULL status is a draft.
 */
export function shownInvoiceStatus(status: string | null, dueDate: string | null, now: Date): string {
  const stored = status ?? 'DRAFT';
  if (stored !== 'PAID' && dueDate) {
    const due = new Date(dueDate).getTime();
    if (!Number.isNaN(due) && due < now.getTime()) return 'OVERDUE';
  }
  return stored;
}

/** The label and tone of a status; an unknown code shows as itself, muted. */
export function invoiceStatusChoice(status: string): { label: string; tone: string } {
  const known = isInvoiceStatus(status) ? INVOICE_STATUSES.find((choice) => choice.code === status) : undefined;
  return known ? { label: known.label, tone: known.tone } : { label: status, tone: 'muted' };
}

/** "СЧ-{YYYY}{MM}-{NNNN}": the local year and month of `now` and a random number 0–9999. */
export function newInvoiceNumber(now: Date, random: () => number = Math.random): string {
  const month = String(now.getMonth() + 1).padStart(2, '0');
  const serial = String(Math.min(9999, Math.floor(random() * 10000))).padStart(4, '0');
  return `СЧ-${String(now.getFullYear()).padStart(4, '0')}${month}-${serial}`;
}

/** A number field's text: the number typed, else `fallback` (empty or not a number). */
export function numberOr(text: string, fallback: number): number {
  return decimalOr(text, fallback);
}

/** A line's quantity as left in its field: the number typed, or 1 when empty, 0 or not a number. */
export function lineQuantity(text: string): number {
  const value = numberOr(text, 1);
  return value === 0 ? 1 : value;
}

/**
 * The amount of a payment being recorded: the number typed, or what remains when the field is
 * empty or 0. Null when that is not above 0 (nothing is recorded then).
 */
export function paymentAmount(text: string, remaining: number): number | null {
  const typed = numberOr(text, 0);
  const amount = typed === 0 ? remaining : typed;
  return amount > 0 ? amount : null;
}

/** The trimmed text, or NULL when nothing is left. */
export function trimmedOrNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
}
