import { Building2Icon, ChevronDownIcon, ChevronRightIcon, HandshakeIcon, PencilIcon, Trash2Icon } from 'lucide-react';
import { memo, useMemo, useRef, useState, type ReactNode } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { SelectionBar } from '../../frame/collection';
import { useSearchedList } from '../../frame/collection/searchedList';
import { ConfirmDeleteDialog, CsvButtons, CsvImportDialog, EmptyState, PlaceholderBars, SearchBox, exportCsv, submitOnEnter, withToast } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { DealEditorDialog } from '../../sales/deals';
import { Badge, Button, Checkbox, Input, cx, toast } from '../../ui';
import { COMPANY_EXPORT_COLUMNS, COMPANY_FIELDS, importedCompanies, websiteHref, type CompanyRow } from './companies.logic';
import { COMPANY_LIST, bulkDeleteCompanies, deleteCompany, importCompanies, insertCompany, readCompanies } from './companies.queries';
import { CompanyCard } from './CompanyCard';
import { CompanyEditor } from './CompanyEditor';
import { BulkActions, RowPlaceholder, openThroughShell } from './listPieces';

// Columns give way on narrow widths: the industry stays longest, then the contacts, then phone
// and website. The widths follow the list's own box, not the window's.
const GRID = cx(
  'grid items-center gap-x-3 px-2',
  'grid-cols-[1.5rem_minmax(0,1fr)_6.5rem]',
  '@2xl:grid-cols-[1.5rem_minmax(0,2fr)_minmax(0,1fr)_6.5rem]',
  '@3xl:grid-cols-[1.5rem_minmax(0,2fr)_minmax(0,1fr)_5.5rem_6.5rem]',
  '@4xl:grid-cols-[1.5rem_minmax(0,2fr)_minmax(0,1fr)_minmax(0,1fr)_minmax(0,1fr)_5.5rem_6.5rem]',
);
const INDUSTRY_CELL = 'hidden @2xl:block';
const CONTACTS_CELL = 'hidden @3xl:block';
const PHONE_WEBSITE_CELL = 'hidden @4xl:block';

const ROW_ESTIMATE = 45;

const dash = (value: string | null) => (value === null || value === '' ? '—' : value);

interface RowActions {
  toggleSelected(id: string): void;
  toggleExpanded(id: string): void;
  edit(id: string): void;
  createDeal(id: string): void;
  remove(id: string): void;
}

/** The companies section: one windowed list with search, selection, CSV and an expandable card. */
export function Companies({ onNavigate, openTarget }: SectionViewProps) {
  const db = useDatabase();
  const [newName, setNewName] = useState('');
  const [adding, setAdding] = useState(false);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [dealFor, setDealFor] = useState<string | null>(null);
  const [importOpen, setImportOpen] = useState(false);
  const { search, setSearch, list, selection, head, bodyBox, scroller, container, bodyHeight, total, shown, isLoading, fills, everything, toggleAll } =
    useSearchedList<CompanyRow>({ source: COMPANY_LIST, estimate: ROW_ESTIMATE, page: 50, openTarget, onOpen: setExpandedId, rowIdKey: 'companyId' });
  const selected = selection.selected;

  const add = async () => {
    const name = newName.trim();
    if (name === '' || adding) return;
    setAdding(true);
    try {
      await insertCompany(db, name);
      setNewName('');
      toast.success('Компания добавлена');
    } catch (error) {
      console.error('add company:', error);
      toast.error('Не удалось добавить компанию');
    } finally {
      setAdding(false);
    }
  };

  const exportFiltered = async (onlySelected: boolean) => {
    try {
      const all = await readCompanies(db, search);
      exportCsv('companies.csv', COMPANY_EXPORT_COLUMNS, onlySelected ? all.filter((row) => selected.has(row.id)) : all);
    } catch (error) {
      console.error('export:', error);
    }
  };

  const bulkDelete = async () => {
    const ids = selection.ids();
    if (expandedId !== null && selected.has(expandedId)) setExpandedId(null);
    await withToast(bulkDeleteCompanies(db, ids), `Удалено компаний: ${ids.length}`);
    selection.clear();
  };

  // The row actions read the latest state through a ref, so the object never changes and the
  // memoised rows are drawn again only when their own data does.
  const latest = useRef({ expandedId });
  latest.current = { expandedId };
  const { toggle } = selection;
  const actions = useMemo<RowActions>(
    () => ({
      toggleSelected: toggle,
      toggleExpanded: (id) => setExpandedId((current) => (current === id ? null : id)),
      edit: (id) => setEditingId(id),
      createDeal: (id) => setDealFor(id),
      remove: (id) => {
        if (latest.current.expandedId === id) setExpandedId(null);
        void withToast(deleteCompany(db, id), 'Компания удалена');
      },
    }),
    [db, toggle],
  );

  const rows = [];
  for (let index = list.start; index < list.end; index += 1) {
    const company = list.rowAt(index);
    const expanded = company !== undefined && expandedId === company.id;
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {company ? (
          <CompanyListRow company={company} selected={selected.has(company.id)} expanded={expanded} actions={actions} />
        ) : (
          <RowPlaceholder />
        )}
        {company && expanded ? (
          <div className="border-b px-2 pb-3">
            <CompanyCard companyId={company.id} organizationId={company.organizationId} onNavigate={onNavigate} />
          </div>
        ) : null}
      </div>,
    );
  }

  let body: ReactNode;
  if (isLoading) body = <PlaceholderBars count={3} />;
  else if (total === 0) body = <EmptyState icon={Building2Icon} title="Компаний пока нет" hint="Добавьте первую компанию в поле выше." />;
  else if (shown === 0) body = <EmptyState icon={Building2Icon} title="Ничего не найдено" />;
  // The list's box is drawn in every state, so its scroller exists when the rows arrive.

  return (
    <div data-slot="companies-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <Input
            className="max-w-md"
            placeholder="Новая компания…"
            aria-label="Новая компания…"
            value={newName}
            onChange={(event) => setNewName(event.target.value)}
            onKeyDown={submitOnEnter(() => void add())}
          />
          <Button onClick={() => void add()} disabled={adding || newName.trim() === ''}>
            Добавить
          </Button>
          <div className="ml-auto flex gap-2">
            <CsvButtons onImport={() => setImportOpen(true)} onExport={() => void exportFiltered(false)} exportDisabled={shown === 0} />
          </div>
        </div>
        {!isLoading && total > 0 ? <SearchBox value={search} onChange={setSearch} placeholder="Поиск компаний…" className="max-w-sm" /> : null}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
        <div ref={scroller} data-slot="company-table" className={cx('@container min-h-0 flex-1 overflow-y-auto rounded-md border', !fills && 'hidden')}>
          <SelectionBar count={selected.size} checked={everything} onToggleAll={() => void toggleAll()} onClear={selection.clear} selectAllLabel="Выбрать все">
            <BulkActions
              onExport={() => void exportFiltered(true)}
              onDelete={() => void bulkDelete()}
              deleteTitle={`Удалить компании (${selected.size})?`}
              deleteDescription="Контакты компаний останутся, но потеряют привязку. Действие необратимо."
            />
          </SelectionBar>
          <div className={cx(GRID, 'sticky top-10 z-10 h-9 border-b bg-muted text-xs font-medium text-muted-foreground')}>
            <span />
            <span>Название</span>
            <span className={INDUSTRY_CELL}>Отрасль</span>
            <span className={PHONE_WEBSITE_CELL}>Телефон</span>
            <span className={PHONE_WEBSITE_CELL}>Сайт</span>
            <span className={CONTACTS_CELL}>Контакты</span>
            <span />
          </div>
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
      {editingId !== null ? <CompanyEditor companyId={editingId} open onOpenChange={(open) => !open && setEditingId(null)} /> : null}
      {dealFor !== null ? <DealEditorDialog open companyId={dealFor} onClose={() => setDealFor(null)} /> : null}
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт компаний из CSV"
        fields={COMPANY_FIELDS}
        onImport={(records) => importCompanies(db, importedCompanies(records))}
      />
    </div>
  );
}

interface CompanyListRowProps {
  company: CompanyRow;
  selected: boolean;
  expanded: boolean;
  actions: RowActions;
}

const CompanyListRow = memo(function CompanyListRow({ company, selected, expanded, actions }: CompanyListRowProps) {
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  return (
    <div data-slot="company-row" data-company-id={company.id} className={cx(GRID, 'min-h-11 border-b py-1.5 text-sm', selected && 'bg-muted/50')}>
      <Checkbox aria-label="Выбрать компанию" checked={selected} onCheckedChange={() => actions.toggleSelected(company.id)} />
      <button
        type="button"
        data-slot="company-name"
        aria-expanded={expanded}
        onClick={() => actions.toggleExpanded(company.id)}
        className="flex min-w-0 items-center gap-1 text-left font-medium outline-none focus-visible:underline"
      >
        <Chevron className="size-4 shrink-0 text-muted-foreground" />
        <span className="truncate">{dash(company.name)}</span>
      </button>
      <span className={cx(INDUSTRY_CELL, 'truncate text-muted-foreground')}>{dash(company.industry)}</span>
      <span className={cx(PHONE_WEBSITE_CELL, 'truncate')}>{dash(company.phone)}</span>
      <span className={cx(PHONE_WEBSITE_CELL, 'truncate')}>
        {company.website ? (
          <a href={websiteHref(company.website)} target="_blank" rel="noreferrer" onClick={openThroughShell} className="text-primary hover:underline">
            {company.website}
          </a>
        ) : (
          '—'
        )}
      </span>
      <span className={CONTACTS_CELL}>
        <Badge variant="secondary">{`${company.contacts} конт.`}</Badge>
      </span>
      <span className="flex justify-end gap-0.5">
        <Button variant="ghost" size="icon" className="size-8" title="Создать сделку" aria-label="Создать сделку" onClick={() => actions.createDeal(company.id)}>
          <HandshakeIcon />
        </Button>
        <Button variant="ghost" size="icon" className="size-8" title="Редактировать" aria-label="Редактировать" onClick={() => actions.edit(company.id)}>
          <PencilIcon />
        </Button>
        <ConfirmDeleteDialog
          title="Удалить компанию?"
          description="Контакты компании останутся, но потеряют привязку. Действие необратимо."
          onConfirm={() => actions.remove(company.id)}
        >
          <Button variant="ghost" size="icon" className="size-8 hover:text-destructive" title="Удалить" aria-label="Удалить">
            <Trash2Icon />
          </Button>
        </ConfirmDeleteDialog>
      </span>
    </div>
  );
});
