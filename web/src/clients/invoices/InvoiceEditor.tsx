import { ArrowLeftIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useId, useState } from 'react';
import { ChoiceSelect, choicesOf } from '../../frame/collection';
import { SearchSelect } from '../../frame/collection/SearchSelect';
import { ConfirmDeleteDialog, Field, MultilineText, submitOnEnter, withToast } from '../../frame/shared';
import { invoiceDay } from '../../lib/days';
import { INVOICE_STATUSES } from '../../lib/labels';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, DateField, Input, cx } from '../../ui';
import {
  invoiceAmounts,
  invoiceStatusChoice,
  lineAmount,
  lineQuantity,
  nextInvoiceStatus,
  numberOr,
  paymentAmount,
  trimmedOrNull,
  type InvoiceLine,
  type InvoicePaymentRow,
  type InvoiceRecord,
} from './invoices.logic';
import {
  deleteInvoiceLine,
  deletePayment,
  insertInvoiceLine,
  recordPayment,
  updateInvoiceField,
  updateInvoiceLine,
  useCatalogChoices,
  useInvoice,
  useInvoiceLines,
  useInvoicePayments,
  type InvoiceField,
} from './invoices.queries';
import { COMPANY_LABEL_SQL, companyOptions } from '../companies';
import { invoiceDate, rub } from './invoiceTexts';

const STATUS_CHOICES = choicesOf(INVOICE_STATUSES);

const BADGE_OF_TONE: Record<string, 'muted' | 'info' | 'warning' | 'success' | 'destructive'> = {
  muted: 'muted',
  sky: 'info',
  amber: 'warning',
  green: 'success',
  rose: 'destructive',
};

export interface InvoiceEditorProps {
  invoiceId: string;
  onBack: () => void;
}

/** The editor of one invoice, in place of the list. Every header field is written on its own. */
export function InvoiceEditor({ invoiceId, onBack }: InvoiceEditorProps) {
  const invoice = useInvoice(invoiceId);
  const row = invoice.data[0];
  if (!row) {
    return (
      <div className="flex flex-col items-start gap-3">
        <Button variant="ghost" onClick={onBack}>
          <ArrowLeftIcon />
          Назад
        </Button>
        {invoice.isLoading ? null : <p className="text-sm text-muted-foreground">Счёт не найден.</p>}
      </div>
    );
  }
  return <InvoiceForm key={row.id} invoice={row} onBack={onBack} />;
}

function InvoiceForm({ invoice, onBack }: { invoice: InvoiceRecord; onBack: () => void }) {
  const db = useDatabase();
  const ids = useId();
  const { data: lines } = useInvoiceLines(invoice.id);
  const { data: payments } = useInvoicePayments(invoice.id);
  const { data: catalog } = useCatalogChoices();
  const amounts = invoiceAmounts(lines, payments);
  const status = invoice.status ?? 'DRAFT';
  const badge = invoiceStatusChoice(status);

  // Copied once when the invoice is opened (the form is keyed by the invoice).
  const [number, setNumber] = useState(invoice.number ?? '');
  const [notes, setNotes] = useState(invoice.notes ?? '');

  // Field writes report nothing: the field keeps what was typed and the list shows the stored row.
  const write = (field: InvoiceField, value: string | null) => {
    updateInvoiceField(db, invoice.id, field, value).catch((error: unknown) => console.error('invoice field:', error));
  };

  const leaveNumber = () => {
    const trimmed = number.trim();
    if (trimmed === '') {
      setNumber(invoice.number ?? '');
      return;
    }
    if (trimmed !== invoice.number) write('number', trimmed);
  };

  const leaveNotes = () => {
    const value = trimmedOrNull(notes);
    if (value !== invoice.notes) write('notes', value);
  };

  return (
    <div data-slot="invoice-editor" className="flex max-w-4xl flex-col gap-4">
      <div className="flex items-center gap-3">
        <Button variant="ghost" onClick={onBack}>
          <ArrowLeftIcon />
          К списку
        </Button>
        <Badge data-slot="invoice-badge" variant={BADGE_OF_TONE[badge.tone] ?? 'muted'}>
          {badge.label}
        </Badge>
      </div>

      <section className="grid grid-cols-1 gap-3 rounded-lg border p-4 md:grid-cols-2">
        <Field label="Номер" htmlFor={`${ids}-number`}>
          <Input id={`${ids}-number`} value={number} onChange={(event) => setNumber(event.target.value)} onBlur={leaveNumber} />
        </Field>
        <Field label="Компания" htmlFor={`${ids}-company`}>
          <SearchSelect
            id={`${ids}-company`}
            value={invoice.companyId}
            onChange={(value) => write('companyId', value)}
            options={companyOptions}
            labelSql={COMPANY_LABEL_SQL}
            noneLabel="Без компании"
          />
        </Field>
        <Field label="Дата выставления" htmlFor={`${ids}-issue`}>
          <DateField id={`${ids}-issue`} value={invoice.issueDate} onChange={(value) => write('issueDate', value)} toStored={invoiceDay.toStored} fromStored={invoiceDay.fromStored} />
        </Field>
        <Field label="Оплатить до" htmlFor={`${ids}-due`}>
          <DateField id={`${ids}-due`} value={invoice.dueDate} onChange={(value) => write('dueDate', value)} toStored={invoiceDay.toStored} fromStored={invoiceDay.fromStored} />
        </Field>
        <Field label="Статус" htmlFor={`${ids}-status`}>
          <ChoiceSelect id={`${ids}-status`} value={status} onChange={(value) => value !== null && write('status', value)} choices={STATUS_CHOICES} />
        </Field>
        <Field label="Примечание" htmlFor={`${ids}-notes`} className="md:col-span-2">
          <MultilineText id={`${ids}-notes`} rows={2} value={notes} onChange={(event) => setNotes(event.target.value)} onBlur={leaveNotes} />
        </Field>
      </section>

      <LinesBlock invoiceId={invoice.id} lines={lines} total={amounts.total} catalog={catalog} />
      <PaymentsBlock invoice={invoice} payments={payments} lines={lines} />
    </div>
  );
}

// ---- lines ---------------------------------------------------------------------------------------

interface LinesBlockProps {
  invoiceId: string;
  lines: readonly InvoiceLine[];
  total: number;
  catalog: readonly { id: string; name: string | null; price: number | null }[];
}

function LinesBlock({ invoiceId, lines, total, catalog }: LinesBlockProps) {
  const db = useDatabase();
  const [name, setName] = useState('');
  const [price, setPrice] = useState('');

  const add = () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const value = numberOr(price, 0);
    setName('');
    setPrice('');
    void withToast(insertInvoiceLine(db, invoiceId, trimmed, value));
  };

  const fromCatalog = (id: string | null) => {
    const entry = catalog.find((item) => item.id === id);
    if (!entry) return;
    void withToast(insertInvoiceLine(db, invoiceId, entry.name ?? '', entry.price ?? 0));
  };

  return (
    <section data-slot="invoice-lines" className="flex flex-col gap-3 rounded-lg border p-4">
      <div className="flex items-center justify-between">
        <h3 className="font-medium">Позиции</h3>
        <span data-slot="invoice-total" className="font-medium tabular-nums">
          {rub(total)}
        </span>
      </div>
      {lines.length === 0 ? (
        <p className="text-sm text-muted-foreground">Позиций пока нет.</p>
      ) : (
        <ul className="flex flex-col divide-y">
          {lines.map((line) => (
            <LineRow key={line.id} line={line} />
          ))}
        </ul>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Input
          className="min-w-48 flex-1"
          placeholder="Название позиции"
          aria-label="Название позиции"
          value={name}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={submitOnEnter(() => add())}
        />
        <Input className="w-32" inputMode="decimal" placeholder="Цена" aria-label="Цена" value={price} onChange={(event) => setPrice(event.target.value)} />
        <Button variant="outline" disabled={name.trim() === ''} onClick={add} aria-label="Добавить позицию" title="Добавить позицию">
          <PlusIcon />
          Добавить
        </Button>
        {catalog.length > 0 ? (
          <ChoiceSelect
            className="w-56"
            value={null}
            onChange={fromCatalog}
            placeholder="Из каталога"
            aria-label="Из каталога"
            choices={catalog.map((item) => ({ value: item.id, label: item.name ?? '—' }))}
          />
        ) : null}
      </div>
    </section>
  );
}

/** A number field that shows the stored value until it is typed in, and is written when left. */
function useDraft(stored: number | null, fallback: number) {
  const [draft, setDraft] = useState<string | null>(null);
  const shown = draft ?? String(stored ?? fallback);
  return { shown, setDraft, clear: () => setDraft(null) };
}

function LineRow({ line }: { line: InvoiceLine }) {
  const db = useDatabase();
  const quantity = useDraft(line.quantity, 1);
  const price = useDraft(line.price, 0);

  const write = (nextQuantity: number, nextPrice: number) => {
    // Leaving a field without a change queues nothing.
    if (nextQuantity === (line.quantity ?? 1) && nextPrice === (line.price ?? 0) && line.quantity !== null && line.price !== null) return;
    updateInvoiceLine(db, line.id, nextQuantity, nextPrice).catch((error: unknown) => console.error('invoice line:', error));
  };

  return (
    <li data-slot="invoice-line" className="flex flex-wrap items-center gap-2 py-2 text-sm">
      <span className="min-w-40 flex-1 truncate">{line.name}</span>
      <Input
        className="w-20"
        inputMode="decimal"
        aria-label="Количество"
        value={quantity.shown}
        onChange={(event) => quantity.setDraft(event.target.value)}
        onBlur={() => {
          write(lineQuantity(quantity.shown), line.price ?? 0);
          quantity.clear();
        }}
      />
      <span className="text-muted-foreground">×</span>
      <Input
        className="w-28"
        inputMode="decimal"
        aria-label="Цена позиции"
        value={price.shown}
        onChange={(event) => price.setDraft(event.target.value)}
        onBlur={() => {
          write(line.quantity ?? 1, numberOr(price.shown, 0));
          price.clear();
        }}
      />
      <span data-slot="line-amount" className="w-32 text-right font-medium tabular-nums">
        {rub(lineAmount(line))}
      </span>
      <ConfirmDeleteDialog
        title="Удалить позицию?"
        description="Итог счёта пересчитается."
        onConfirm={() => deleteInvoiceLine(db, line.id).catch((error: unknown) => console.error('invoice line:', error))}
      >
        <Button variant="ghost" size="icon" className="size-8 hover:text-destructive" aria-label="Удалить позицию" title="Удалить позицию">
          <Trash2Icon />
        </Button>
      </ConfirmDeleteDialog>
    </li>
  );
}

// ---- payments ------------------------------------------------------------------------------------

interface PaymentsBlockProps {
  invoice: InvoiceRecord;
  payments: readonly InvoicePaymentRow[];
  lines: readonly InvoiceLine[];
}

function PaymentsBlock({ invoice, payments, lines }: PaymentsBlockProps) {
  const db = useDatabase();
  const [amount, setAmount] = useState('');
  const [note, setNote] = useState('');
  const { total, paid, remaining } = invoiceAmounts(lines, payments);
  const settled = remaining === 0 && total > 0;

  const record = () => {
    const value = paymentAmount(amount, remaining);
    setAmount('');
    setNote('');
    if (value === null) return;
    const status = nextInvoiceStatus(total, paid + value, invoice.status ?? 'DRAFT');
    void withToast(recordPayment(db, { invoiceId: invoice.id, amount: value, note: trimmedOrNull(note), status }), 'Оплата записана');
  };

  const remove = (payment: InvoicePaymentRow) => {
    const rest = invoiceAmounts(lines, payments.filter((other) => other.id !== payment.id));
    const status = nextInvoiceStatus(total, rest.paid, invoice.status ?? 'DRAFT');
    deletePayment(db, payment.id, invoice.id, status).catch((error: unknown) => console.error('invoice payment:', error));
  };

  return (
    <section data-slot="invoice-payments" className="flex flex-col gap-3 rounded-lg border p-4">
      <div className="flex items-center justify-between">
        <h3 className="font-medium">Оплаты</h3>
        <span data-slot="invoice-paid" className="tabular-nums">
          <span className={cx(settled && 'font-medium text-emerald-600 dark:text-emerald-400')}>{rub(paid)}</span>
          {` из ${rub(total)}`}
        </span>
      </div>
      {payments.length === 0 ? (
        <p className="text-sm text-muted-foreground">Оплат пока нет.</p>
      ) : (
        <ul className="flex flex-col divide-y">
          {payments.map((payment) => (
            <li key={payment.id} data-slot="invoice-payment" className="flex items-center gap-2 py-2 text-sm">
              <span className="font-medium tabular-nums">{rub(payment.amount)}</span>
              <span className="min-w-0 flex-1 truncate text-muted-foreground">
                {invoiceDate(payment.paidAt)}
                {payment.note ? ` · ${payment.note}` : null}
              </span>
              <Button variant="ghost" size="icon" className="size-8 hover:text-destructive" aria-label="Удалить оплату" title="Удалить оплату" onClick={() => remove(payment)}>
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <Input
          className="w-40"
          inputMode="decimal"
          aria-label="Сумма оплаты"
          placeholder={remaining > 0 ? String(Math.round(remaining)) : 'Сумма'}
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
        />
        <Input className="min-w-48 flex-1" placeholder="Комментарий" aria-label="Комментарий" value={note} onChange={(event) => setNote(event.target.value)} />
        <Button disabled={total === 0} onClick={record}>
          Оплата
        </Button>
      </div>
    </section>
  );
}
