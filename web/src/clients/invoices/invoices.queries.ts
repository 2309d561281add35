// The invoices' SQL: the windowed list with its sums, the editor's watched reads and every write.
// The editor's header fields write one column (and updatedAt) each; a payment and the status it
// gives are one write transaction.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import type { InvoiceLine, InvoicePaymentRow, InvoiceRecord } from './invoices.logic';

const now = () => new Date().toISOString();
const FILTER = `(? = '' OR i.number LIKE '%' || ? || '%')`;

/** The search text, once for each "?" of the filter. */
export const invoiceParams = (search: string) => [search, search];

/**
 * The filtered invoices, newest issue first (the id keeps one order between windows). The inner
 * SELECT orders; the company and the sums are read only for the rows of the window the list adds
 * its LIMIT and OFFSET for. A line with a missing quantity or price adds nothing.
 */
export const INVOICE_LIST_SQL = `SELECT v.id, v.number, v.status, v.issueDate, v.dueDate,
    (SELECT c.name FROM "Company" c WHERE c.id = v.companyId) AS companyName,
    (SELECT COALESCE(SUM(it.quantity * it.price), 0) FROM "InvoiceItem" it WHERE it.invoiceId = v.id) AS total,
    (SELECT COALESCE(SUM(p.amount), 0) FROM "InvoicePayment" p WHERE p.invoiceId = v.id) AS paid
  FROM (SELECT i.id, i.number, i.status, i.issueDate, i.dueDate, i.companyId FROM "Invoice" i
    WHERE ${FILTER} ORDER BY i.issueDate DESC, i.createdAt DESC, i.id DESC) v`;

export const INVOICE_COUNT_SQL = `SELECT COUNT(*) AS n FROM "Invoice" i WHERE ${FILTER}`;

// ---- the editor ----------------------------------------------------------------------------------

export const useInvoice = (id: string) =>
  useQuery<InvoiceRecord>('SELECT id, number, status, issueDate, dueDate, notes, companyId FROM "Invoice" WHERE id = ?', [id]);

export const useInvoiceLines = (id: string) =>
  useQuery<InvoiceLine>('SELECT id, name, quantity, price FROM "InvoiceItem" WHERE invoiceId = ? ORDER BY rowid', [id]);

export const useInvoicePayments = (id: string) =>
  useQuery<InvoicePaymentRow>('SELECT id, amount, paidAt, note FROM "InvoicePayment" WHERE invoiceId = ? ORDER BY paidAt DESC', [id]);

export const useCatalogChoices = () => useQuery<{ id: string; name: string | null; price: number | null }>('SELECT id, name, price FROM "ServiceItem" ORDER BY name COLLATE NOCASE');

// ---- writes --------------------------------------------------------------------------------------

export async function insertInvoice(db: Database, number: string): Promise<string> {
  const id = crypto.randomUUID();
  const at = now();
  await db.execute('INSERT INTO "Invoice" (id, number, status, issueDate, recurring, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    id,
    number,
    'DRAFT',
    at,
    0,
    at,
    at,
  ]);
  return id;
}

/** The header columns the editor writes one at a time. */
export type InvoiceField = 'number' | 'status' | 'issueDate' | 'dueDate' | 'notes' | 'companyId';

const FIELD_UPDATES: Record<InvoiceField, string> = {
  number: 'UPDATE "Invoice" SET number = ?, updatedAt = ? WHERE id = ?',
  status: 'UPDATE "Invoice" SET status = ?, updatedAt = ? WHERE id = ?',
  issueDate: 'UPDATE "Invoice" SET issueDate = ?, updatedAt = ? WHERE id = ?',
  dueDate: 'UPDATE "Invoice" SET dueDate = ?, updatedAt = ? WHERE id = ?',
  notes: 'UPDATE "Invoice" SET notes = ?, updatedAt = ? WHERE id = ?',
  companyId: 'UPDATE "Invoice" SET companyId = ?, updatedAt = ? WHERE id = ?',
};

export async function updateInvoiceField(db: Database, id: string, field: InvoiceField, value: string | null): Promise<void> {
  await db.execute(FIELD_UPDATES[field], [value, now(), id]);
}

export async function insertInvoiceLine(db: Database, invoiceId: string, name: string, price: number): Promise<void> {
  await db.execute('INSERT INTO "InvoiceItem" (id, name, quantity, price, invoiceId) VALUES (?, ?, 1, ?, ?)', [crypto.randomUUID(), name, price, invoiceId]);
}

export async function updateInvoiceLine(db: Database, id: string, quantity: number, price: number): Promise<void> {
  await db.execute('UPDATE "InvoiceItem" SET quantity = ?, price = ? WHERE id = ?', [quantity, price, id]);
}

export async function deleteInvoiceLine(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "InvoiceItem" WHERE id = ?', [id]);
}

export interface NewPayment {
  invoiceId: string;
  amount: number;
  note: string | null;
  /** The invoice's status once this payment is in. */
  status: string;
}

/** The payment and the status it gives, in one write transaction: both or neither. */
export async function recordPayment(db: Database, payment: NewPayment): Promise<void> {
  const at = now();
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "InvoicePayment" (id, amount, paidAt, note, invoiceId) VALUES (?, ?, ?, ?, ?)', [
      crypto.randomUUID(),
      payment.amount,
      at,
      payment.note,
      payment.invoiceId,
    ]);
    await tx.execute('UPDATE "Invoice" SET status = ?, updatedAt = ? WHERE id = ?', [payment.status, at, payment.invoiceId]);
  });
}

/**
 * Deletes a payment and gives the invoice the status the remaining payments make, in one write
 * transaction: a paid invoice that loses a payment is no longer shown as paid.
 */
export async function deletePayment(db: Database, id: string, invoiceId: string, status: string): Promise<void> {
  await db.writeTransaction(async (tx) => {
    await tx.execute('DELETE FROM "InvoicePayment" WHERE id = ?', [id]);
    await tx.execute('UPDATE "Invoice" SET status = ?, updatedAt = ? WHERE id = ? AND status IS NOT ?', [status, now(), invoiceId, status]);
  });
}
