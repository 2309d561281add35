import { Building2Icon, ChevronDownIcon, ChevronRightIcon, ContactIcon, HandshakeIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { memo, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Navigate, SectionViewProps } from '../../frame/navigation';
import { SelectionBar } from '../../frame/collection';
import { useSearchedList } from '../../frame/collection/searchedList';
import { ConfirmDeleteDialog, CsvButtons, CsvImportDialog, EmptyState, PlaceholderBars, SearchBox, exportCsv, withToast } from '../../frame/shared';
import { DealEditorDialog } from '../../sales/deals';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, Checkbox, cx } from '../../ui';
import { BulkActions, RowPlaceholder, openThroughShell } from '../companies';
import { ContactCard } from './ContactCard';
import { ContactEditor } from './ContactEditor';
import { CONTACT_EXPORT_COLUMNS, CONTACT_FIELDS, importedContacts, listName, type ContactRow } from './contacts.logic';
import { CONTACT_LIST, bulkDeleteContacts, deleteContact, importContacts, readContacts } from './contacts.queries';

// Columns give way on narrow widths: e-mail and company stay longest, then the position, then the
// phone. The widths follow the list's own box, not the window's.
const GRID = cx(
  'grid items-center gap-x-3 px-2',
  'grid-cols-[1.5rem_minmax(0,1fr)_6.5rem]',
  '@2xl:grid-cols-[1.5rem_minmax(0,1.3fr)_minmax(0,1.2fr)_minmax(0,1fr)_6.5rem]',
  '@3xl:grid-cols-[1.5rem_minmax(0,1.3fr)_minmax(0,1fr)_minmax(0,1.2fr)_minmax(0,1fr)_6.5rem]',
  '@4xl:grid-cols-[1.5rem_minmax(0,1.3fr)_minmax(0,1fr)_minmax(0,1.2fr)_minmax(0,0.9fr)_minmax(0,1fr)_6.5rem]',
);
const EMAIL_COMPANY_CELL = 'hidden @2xl:block';
const POSITION_CELL = 'hidden @3xl:block';
const PHONE_CELL = 'hidden @4xl:block';

const ROW_ESTIMATE = 45;

const dash = (value: string | null) => (value === null || value === '' ? '—' : value);

interface RowActions {
  toggleSelected(id: string): void;
  toggleExpanded(id: string): void;
  edit(id: string): void;
  createDeal(contact: ContactRow): void;
  remove(id: string): void;
  navigate: Navigate;
}

/** The contacts section: one windowed list with the joined search, selection, CSV, editor and card. */
export function Contacts({ onNavigate, openTarget }: SectionViewProps) {
  const db = useDatabase();
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [dealFor, setDealFor] = useState<{ id: string; companyId: string | null } | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const { search, setSearch, list, selection, head, bodyBox, scroller, container, bodyHeight, total, shown, isLoading, fills, everything, toggleAll } =
    useSearchedList<ContactRow>({ source: CONTACT_LIST, estimate: ROW_ESTIMATE, page: 50, openTarget, onOpen: setExpandedId, rowIdKey: 'contactId' });
  const selected = selection.selected;

  const exportFiltered = async (onlySelected: boolean) => {
    try {
      const all = await readContacts(db, search);
      exportCsv('contacts.csv', CONTACT_EXPORT_COLUMNS, onlySelected ? all.filter((row) => selected.has(row.id)) : all);
    } catch (error) {
      console.error('export:', error);
    }
  };

  const bulkDelete = async () => {
    const ids = selection.ids();
    if (expandedId !== null && selected.has(expandedId)) setExpandedId(null);
    await withToast(bulkDeleteContacts(db, ids), `Удалено контактов: ${ids.length}`);
    selection.clear();
  };

  const latest = useRef({ expandedId });
  latest.current = { expandedId };
  const { toggle } = selection;
  const actions = useMemo<RowActions>(
    () => ({
      toggleSelected: toggle,
      toggleExpanded: (id) => setExpandedId((current) => (current === id ? null : id)),
      edit: (id) => setEditingId(id),
      createDeal: (contact) => setDealFor({ id: contact.id, companyId: contact.companyId }),
      remove: (id) => {
        if (latest.current.expandedId === id) setExpandedId(null);
        void withToast(deleteContact(db, id), 'Контакт удалён');
      },
      navigate: onNavigate,
    }),
    [db, toggle, onNavigate],
  );

  const rows = [];
  for (let index = list.start; index < list.end; index += 1) {
    const contact = list.rowAt(index);
    const expanded = contact !== undefined && expandedId === contact.id;
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {contact ? <ContactListRow contact={contact} selected={selected.has(contact.id)} expanded={expanded} actions={actions} /> : <RowPlaceholder />}
        {contact && expanded ? (
          <div className="border-b px-2 pb-3">
            <ContactCard contactId={contact.id} onNavigate={onNavigate} />
          </div>
        ) : null}
      </div>,
    );
  }

  let body: ReactNode;
  if (isLoading) body = <PlaceholderBars count={3} />;
  else if (total === 0)
    body = <EmptyState icon={ContactIcon} title="Контактов пока нет" hint="Создайте первый контакт кнопкой выше или добавьте его на карточке компании." />;
  else if (shown === 0) body = <EmptyState icon={ContactIcon} title="Ничего не найдено" />;
  // The list's box is drawn in every state, so its scroller exists when the rows arrive.

  return (
    <div data-slot="contacts-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <Button onClick={() => setCreating(true)}>
            <PlusIcon />
            Новый контакт
          </Button>
          <div className="ml-auto flex gap-2">
            <CsvButtons onImport={() => setImportOpen(true)} onExport={() => void exportFiltered(false)} exportDisabled={shown === 0} />
          </div>
        </div>
        {!isLoading && total > 0 ? <SearchBox value={search} onChange={setSearch} placeholder="Поиск по имени, email, компании…" className="max-w-sm" /> : null}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
        <div ref={scroller} data-slot="contact-table" className={cx('@container min-h-0 flex-1 overflow-y-auto rounded-md border', !fills && 'hidden')}>
          <SelectionBar count={selected.size} checked={everything} onToggleAll={() => void toggleAll()} onClear={selection.clear} selectAllLabel="Выбрать все">
            <BulkActions
              onExport={() => void exportFiltered(true)}
              onDelete={() => void bulkDelete()}
              deleteTitle={`Удалить контакты (${selected.size})?`}
              deleteDescription="Действие необратимо."
            />
          </SelectionBar>
          <div className={cx(GRID, 'sticky top-10 z-10 h-9 border-b bg-muted text-xs font-medium text-muted-foreground')}>
            <span />
            <span>Имя</span>
            <span className={POSITION_CELL}>Должность</span>
            <span className={EMAIL_COMPANY_CELL}>Email</span>
            <span className={PHONE_CELL}>Телефон</span>
            <span className={EMAIL_COMPANY_CELL}>Компания</span>
            <span />
          </div>
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
      {creating ? <ContactEditor contactId={null} open onOpenChange={(open) => !open && setCreating(false)} /> : null}
      {editingId !== null ? <ContactEditor contactId={editingId} open onOpenChange={(open) => !open && setEditingId(null)} /> : null}
      {dealFor !== null ? <DealEditorDialog open contactId={dealFor.id} companyId={dealFor.companyId} onClose={() => setDealFor(null)} /> : null}
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт контактов из CSV"
        description="Первая строка — заголовки. Контакты добавятся без привязки к компании."
        fields={CONTACT_FIELDS}
        onImport={(records) => importContacts(db, importedContacts(records))}
      />
    </div>
  );
}

interface ContactListRowProps {
  contact: ContactRow;
  selected: boolean;
  expanded: boolean;
  actions: RowActions;
}

const ContactListRow = memo(function ContactListRow({ contact, selected, expanded, actions }: ContactListRowProps) {
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  const { companyId, companyName } = contact;
  return (
    <div data-slot="contact-row" data-contact-id={contact.id} className={cx(GRID, 'min-h-11 border-b py-1.5 text-sm', selected && 'bg-muted/50')}>
      <Checkbox aria-label="Выбрать контакт" checked={selected} onCheckedChange={() => actions.toggleSelected(contact.id)} />
      <button
        type="button"
        data-slot="contact-name"
        aria-expanded={expanded}
        onClick={() => actions.toggleExpanded(contact.id)}
        className="flex min-w-0 items-center gap-1 text-left font-medium outline-none focus-visible:underline"
      >
        <Chevron className="size-4 shrink-0 text-muted-foreground" />
        <span className="truncate">{listName(contact)}</span>
      </button>
      <span className={cx(POSITION_CELL, 'truncate text-muted-foreground')}>{dash(contact.position)}</span>
      <span className={cx(EMAIL_COMPANY_CELL, 'truncate')}>
        {contact.email ? (
          <a href={`mailto:${contact.email}`} onClick={openThroughShell} className="text-primary hover:underline">
            {contact.email}
          </a>
        ) : (
          '—'
        )}
      </span>
      <span className={cx(PHONE_CELL, 'truncate')}>{dash(contact.phone)}</span>
      <span className={cx(EMAIL_COMPANY_CELL, 'min-w-0')}>
        {companyId !== null && companyName !== null ? (
          <button type="button" title="Открыть компанию" onClick={() => actions.navigate('companies', companyId)} className="max-w-full">
            <Badge variant="secondary" className="max-w-full hover:bg-secondary/70">
              <Building2Icon className="shrink-0" />
              <span className="truncate">{companyName}</span>
            </Badge>
          </button>
        ) : (
          '—'
        )}
      </span>
      <span className="flex justify-end gap-0.5">
        <Button variant="ghost" size="icon" className="size-8" title="Создать сделку" aria-label="Создать сделку" onClick={() => actions.createDeal(contact)}>
          <HandshakeIcon />
        </Button>
        <Button variant="ghost" size="icon" className="size-8" title="Редактировать" aria-label="Редактировать" onClick={() => actions.edit(contact.id)}>
          <PencilIcon />
        </Button>
        <ConfirmDeleteDialog title="Удалить контакт?" description="Действие необратимо." onConfirm={() => actions.remove(contact.id)}>
          <Button variant="ghost" size="icon" className="size-8 hover:text-destructive" title="Удалить" aria-label="Удалить">
            <Trash2Icon />
          </Button>
        </ConfirmDeleteDialog>
      </span>
    </div>
  );
});
