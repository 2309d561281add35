import { ChevronRightIcon, LockIcon, PlusIcon, ReceiptIcon } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { useFilledList } from '../../frame/collection';
import { EmptyState, PlaceholderBars, SearchBox, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { hasManagingRights } from '../../lib/roles';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Button, Skeleton, cx } from '../../ui';
import { InvoiceEditor } from './InvoiceEditor';
import { invoiceStatusChoice, newInvoiceNumber, shownInvoiceStatus, type InvoiceListRow } from './invoices.logic';
import { INVOICE_COUNT_SQL, INVOICE_LIST_SQL, insertInvoice, invoiceParams } from './invoices.queries';
import { TONE_TEXT, invoiceDate, rub } from './invoiceTexts';

const ROW_HEIGHT = 62;

/** The invoices section: only users with managing rights see it at all. */
export function Invoices(props: SectionViewProps) {
  const managing = hasManagingRights(useSessionUser()?.role);
  if (!managing) {
    return <EmptyState icon={LockIcon} title="Раздел недоступен" hint="Счета видят владелец, администратор и менеджер." />;
  }
  return <InvoicesSection {...props} />;
}

function InvoicesSection({ openTarget }: SectionViewProps) {
  const db = useDatabase();
  const [search, setSearch] = useState('');
  const [openId, setOpenId] = useState<string | null>(null);

  // A record asked for from elsewhere (the palette, a link) opens in the editor.
  useEffect(() => {
    if (openTarget?.id) setOpenId(openTarget.id);
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);

  const create = async () => {
    const id = await withToast(insertInvoice(db, newInvoiceNumber(new Date())), 'Счёт создан');
    if (id !== undefined) setOpenId(id);
  };

  if (openId !== null) return <InvoiceEditor invoiceId={openId} onBack={() => setOpenId(null)} />;
  return <InvoiceList search={search} onSearch={setSearch} onOpen={setOpenId} onCreate={() => void create()} />;
}

interface InvoiceListProps {
  search: string;
  onSearch: (search: string) => void;
  onOpen: (id: string) => void;
  onCreate: () => void;
}

function InvoiceList({ search, onSearch, onOpen, onCreate }: InvoiceListProps) {
  // The overdue state is compared with the time of the minute, not of every render.
  const now = useNow(60_000);
  const { list, head, bodyBox, scroller, container, bodyHeight, firstLoading: isLoading } = useFilledList<InvoiceListRow>({
    sql: INVOICE_LIST_SQL,
    countSql: INVOICE_COUNT_SQL,
    params: invoiceParams(search),
    estimate: ROW_HEIGHT,
    page: 50,
  });

  const rows: ReactNode[] = [];
  for (let index = list.start; index < list.end; index += 1) {
    const invoice = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))} className="border-b last:border-b-0">
        {invoice ? (
          <InvoiceRowButton invoice={invoice} now={now} onOpen={onOpen} />
        ) : (
          <div className="flex h-[61px] items-center px-3">
            <Skeleton className="h-4 w-1/2" />
          </div>
        )}
      </div>,
    );
  }

  let body: ReactNode = null;
  if (isLoading) body = <PlaceholderBars count={3} barClassName="h-14" />;
  else if (list.count === 0)
    body = <EmptyState icon={ReceiptIcon} title={search !== '' ? 'Ничего не найдено' : 'Счетов пока нет'} hint="Создайте счёт, добавьте позиции и отметьте оплату." />;
  const fills = !isLoading && list.count > 0;

  return (
    <div data-slot="invoices-view" className="flex flex-col gap-3">
      <div ref={head} className="flex items-center gap-2">
        <SearchBox value={search} onChange={onSearch} placeholder="Поиск по номеру" className="w-full max-w-sm" />
        <Button onClick={onCreate}>
          <PlusIcon />
          Счёт
        </Button>
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
        <div ref={scroller} data-slot="invoice-list" className={cx('min-h-0 flex-1 overflow-y-auto rounded-md border', !fills && 'hidden')}>
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
    </div>
  );
}

function InvoiceRowButton({ invoice, now, onOpen }: { invoice: InvoiceListRow; now: Date; onOpen: (id: string) => void }) {
  const status = invoiceStatusChoice(shownInvoiceStatus(invoice.status, invoice.dueDate, now));
  const partly = invoice.paid > 0 && invoice.paid < invoice.total;
  return (
    <button
      type="button"
      data-slot="invoice-row"
      onClick={() => onOpen(invoice.id)}
      className="flex w-full items-center gap-3 px-3 py-2.5 text-left text-sm outline-none hover:bg-muted/50 focus-visible:bg-muted/50"
    >
      <ReceiptIcon className="size-5 shrink-0 text-muted-foreground" />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate font-medium">{invoice.number}</span>
        <span className="truncate text-xs text-muted-foreground">
          {invoice.companyName ?? 'Без компании'}
          {` · выставлен ${invoiceDate(invoice.issueDate)}`}
          {invoice.dueDate ? ` · срок ${invoiceDate(invoice.dueDate)}` : null}
        </span>
      </span>
      <span className="flex shrink-0 flex-col items-end">
        <span className="font-medium tabular-nums">{rub(invoice.total)}</span>
        <span className="text-xs">
          <span data-slot="invoice-status" className={TONE_TEXT[status.tone] ?? TONE_TEXT.muted}>
            {status.label}
          </span>
          {partly ? <span className="text-muted-foreground">{` · ${rub(invoice.paid)}`}</span> : null}
        </span>
      </span>
      <ChevronRightIcon className="size-4 shrink-0 text-muted-foreground" />
    </button>
  );
}
