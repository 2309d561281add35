import { ArrowRightIcon, ContactIcon, DownloadIcon, InboxIcon, PencilIcon, PlusIcon, RepeatIcon, StarIcon, Trash2Icon } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { BulkDeleteButton, ChoiceSelect, SelectionBar, choicesOf, allSelected, useFilledList, useSelection } from '../../frame/collection';
import type { Navigate, SectionViewProps } from '../../frame/navigation';
import { ConfirmDeleteDialog, CsvButtons, CsvImportDialog, EmptyState, PlaceholderBars, SearchBox, exportCsv, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { LEAD_STATUSES } from '../../lib/labels';
import { useDatabase } from '../../store/databaseContext';
import { useQuery } from '../../store/useQuery';
import { Badge, Button, Checkbox, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Skeleton, Tooltip, cx, toast } from '../../ui';
import { LeadEditor } from './LeadEditor';
import { ALL, LEAD_EXPORT_COLUMNS, LEAD_IMPORT_FIELDS, importedLeads, leadDetails, leadTitle, type LeadFilters, type LeadRow } from './leads.logic';
import {
  ConversionError,
  convertLead,
  deleteLead,
  deleteLeads,
  importLeads,
  leadIdsSql,
  leadListSql,
  readLeads,
  setLeadStatus,
  setLeadsStatus,
  useCampaigns,
  useLeadTotal,
} from './leads.queries';

const STATUS_CHOICES = choicesOf(LEAD_STATUSES);
const ROW_ESTIMATE = 76;
const NO_IDS = 'SELECT NULL AS id WHERE 0';

interface RowActions {
  toggleSelected(id: string): void;
  setStatus(id: string, status: string): void;
  convert(id: string): void;
  edit(id: string): void;
  remove(id: string): void;
  navigate: Navigate;
}

/** The leads section: a windowed list with filters, selection, CSV, the editor and conversion. */
export function Leads({ onNavigate, openTarget }: SectionViewProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const [filters, setFilters] = useState<LeadFilters>({ search: '', status: ALL, campaign: ALL });
  const selection = useSelection();
  const [editor, setEditor] = useState<{ id: string | null } | null>(null);
  const [converting, setConverting] = useState<string | null>(null);
  const [importOpen, setImportOpen] = useState(false);

  const { total, isLoading: totalLoading } = useLeadTotal();
  const campaigns = useCampaigns();
  const listSql = leadListSql(filters);
  const { list, head, bodyBox, scroller, container, bodyHeight, firstLoading } = useFilledList<LeadRow>({
    sql: listSql.sql,
    countSql: listSql.countSql,
    params: listSql.params,
    estimate: ROW_ESTIMATE,
    page: 50,
  });
  const shown = list.count;
  const isLoading = totalLoading || firstLoading;
  const selected = selection.selected;
  // Whether every listed lead is selected: the listed ids are read only when that can be so.
  const needIds = shown > 0 && selected.size >= shown;
  const idsSql = leadIdsSql(filters);
  const listedIds = useQuery<{ id: string }>(needIds ? idsSql.sql : NO_IDS, needIds ? idsSql.params : []).data.map((row) => row.id);
  const everything = needIds && listedIds.length === shown && allSelected(listedIds, selected);

  // A lead asked for from elsewhere opens in the editor, again for every new request.
  useEffect(() => {
    if (openTarget?.id) setEditor({ id: openTarget.id });
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);

  const toggleAll = async () => {
    if (everything) {
      selection.clear();
      return;
    }
    try {
      const ids = await db.getAll<{ id: string }>(idsSql.sql, idsSql.params);
      selection.clear();
      selection.toggleAll(ids.map((row) => row.id));
    } catch (error) {
      console.error('select all:', error);
    }
  };

  const exportListed = async (onlySelected: boolean) => {
    try {
      const rows = await readLeads(db, filters, onlySelected ? selected : undefined);
      exportCsv('leads.csv', LEAD_EXPORT_COLUMNS, rows);
    } catch (error) {
      console.error('export:', error);
    }
  };

  const bulkStatus = async (status: string) => {
    const ids = selection.ids();
    const done = await withToast(setLeadsStatus(db, ids, status, new Date().toISOString()));
    if (done !== undefined) {
      toast.success(`Обновлено: ${ids.length}`);
      selection.clear();
    }
  };

  const bulkDelete = async () => {
    const ids = selection.ids();
    const done = await withToast(deleteLeads(db, ids));
    if (done !== undefined) {
      toast.success(`Удалено лидов: ${ids.length}`);
      selection.clear();
    }
  };

  const convertingRef = useRef(converting);
  convertingRef.current = converting;
  const { toggle } = selection;
  const actions = useMemo<RowActions>(
    () => ({
      toggleSelected: toggle,
      // The status list writes at once and says nothing, failure included.
      setStatus: (id, status) => void setLeadStatus(db, id, status, new Date().toISOString()).catch((error: unknown) => console.error(error)),
      convert: (id) => {
        if (convertingRef.current === id) return;
        setConverting(id);
        convertLead(db, id, user)
          .then((result) => toast.success(result.alreadyConverted ? 'Лид уже сконвертирован' : 'Лид сконвертирован в сделку'))
          .catch((error: unknown) => {
            console.error('convert:', error);
            const message = error instanceof ConversionError || error instanceof Error ? error.message : '';
            toast.error(message || 'Не удалось сконвертировать');
          })
          .finally(() => setConverting(null));
      },
      edit: (id) => setEditor({ id }),
      remove: (id) => void withToast(deleteLead(db, id), 'Лид удалён'),
      navigate: onNavigate,
    }),
    [db, toggle, user, onNavigate],
  );

  const rows: ReactNode[] = [];
  for (let index = list.start; index < list.end; index += 1) {
    const lead = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {lead ? (
          <LeadListRow lead={lead} selected={selected.has(lead.id)} converting={converting === lead.id} actions={actions} />
        ) : (
          <div className="flex h-[76px] items-center border-b px-3">
            <Skeleton className="h-4 w-1/2" />
          </div>
        )}
      </div>,
    );
  }

  let body: ReactNode = null;
  if (isLoading) body = <PlaceholderBars count={3} barClassName="h-16" />;
  else if (total === 0)
    body = <EmptyState icon={InboxIcon} title="Лидов пока нет" hint="Добавьте лид вручную или дождитесь поступления из источников." />;
  else if (shown === 0) body = <EmptyState icon={InboxIcon} title="Ничего не найдено" />;
  const fills = !isLoading && shown > 0;

  return (
    <div data-slot="leads-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-sm text-muted-foreground">{`Лидов: ${total}`}</span>
          <div className="ml-auto flex flex-wrap gap-2">
            <CsvButtons onImport={() => setImportOpen(true)} onExport={() => void exportListed(false)} exportDisabled={total === 0} />
            <Button onClick={() => setEditor({ id: null })}>
              <PlusIcon />
              Новый лид
            </Button>
          </div>
        </div>
        {!isLoading && total > 0 ? (
          <div className="flex flex-wrap items-center gap-2">
            <SearchBox value={filters.search} onChange={(search) => setFilters((current) => ({ ...current, search }))} placeholder="Поиск лидов…" className="w-72 max-w-full" />
            <ChoiceSelect
              aria-label="Статус"
              className="w-48"
              value={filters.status}
              onChange={(status) => setFilters((current) => ({ ...current, status: status ?? ALL }))}
              choices={[{ value: ALL, label: 'Все статусы' }, ...STATUS_CHOICES]}
            />
            {campaigns.length > 0 ? (
              <ChoiceSelect
                aria-label="Метка"
                className="w-48"
                value={filters.campaign}
                onChange={(campaign) => setFilters((current) => ({ ...current, campaign: campaign ?? ALL }))}
                choices={[{ value: ALL, label: 'Все метки' }, ...campaigns.map((campaign) => ({ value: campaign, label: campaign }))]}
              />
            ) : null}
          </div>
        ) : null}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
        <div ref={scroller} data-slot="lead-list" className={cx('min-h-0 flex-1 overflow-y-auto rounded-md border', !fills && 'hidden')}>
          <SelectionBar
            count={selected.size}
            checked={everything}
            onToggleAll={() => void toggleAll()}
            onClear={selection.clear}
            selectAllLabel={`Выбрать все (${shown})`}
            selectAllText={`Выбрать все (${shown})`}
          >
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button variant="outline" size="sm">
                  <RepeatIcon />
                  Сменить статус
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent>
                {LEAD_STATUSES.map((status) => (
                  <DropdownMenuItem key={status.code} onSelect={() => void bulkStatus(status.code)}>
                    {status.label}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
            <Button variant="outline" size="sm" onClick={() => void exportListed(true)}>
              <DownloadIcon />
              Экспорт
            </Button>
            {/* Asks first: the delete takes every selected lead, those the filters hide too. */}
            <BulkDeleteButton title={`Удалить лиды (${selected.size})?`} description="Действие необратимо." onConfirm={() => void bulkDelete()} />
          </SelectionBar>
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
      {editor ? <LeadEditor leadId={editor.id} open onClose={() => setEditor(null)} /> : null}
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт лидов из CSV"
        fields={LEAD_IMPORT_FIELDS}
        onImport={(records) => importLeads(db, importedLeads(records), new Date().toISOString())}
      />
    </div>
  );
}

interface LeadListRowProps {
  lead: LeadRow;
  selected: boolean;
  converting: boolean;
  actions: RowActions;
}

const LeadListRow = memo(function LeadListRow({ lead, selected, converting, actions }: LeadListRowProps) {
  const details = leadDetails(lead);
  return (
    <div data-slot="lead-row" data-lead-id={lead.id} className={cx('flex items-start gap-3 border-b px-3 py-2 text-sm', selected && 'bg-muted/50')}>
      <Checkbox className="mt-1" aria-label="Выбрать лид" checked={selected} onCheckedChange={() => actions.toggleSelected(lead.id)} />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <span className="truncate font-semibold">{leadTitle(lead)}</span>
          {lead.score !== null ? (
            <span className="inline-flex shrink-0 items-center gap-0.5 text-xs text-amber-500">
              <StarIcon className="size-3" />
              {lead.score}
            </span>
          ) : null}
        </div>
        {details ? <div className="truncate text-xs text-muted-foreground">{details}</div> : null}
        {lead.campaign || lead.contactName || lead.message ? (
          <div className="mt-1 flex min-w-0 flex-wrap items-center gap-2 text-xs">
            {lead.campaign ? <Badge variant="outline">{lead.campaign}</Badge> : null}
            {lead.contactName ? (
              <span className="inline-flex items-center gap-1 text-muted-foreground">
                <ContactIcon className="size-3" />
                {lead.contactName}
              </span>
            ) : null}
            {lead.message ? <span className="line-clamp-2 min-w-0 basis-full text-muted-foreground">{lead.message}</span> : null}
          </div>
        ) : null}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        <ChoiceSelect aria-label="Статус лида" size="sm" className="w-40" value={lead.status} onChange={(status) => status && actions.setStatus(lead.id, status)} choices={STATUS_CHOICES} />
        <div className="flex w-24 justify-end">
        {lead.status === 'CONVERTED' ? (
          lead.convertedDealId ? (
            <Button variant="outline" size="sm" title="Открыть связанную сделку" onClick={() => actions.navigate('deals', lead.convertedDealId ?? undefined)}>
              Сделка
              <ArrowRightIcon />
            </Button>
          ) : (
            <Badge variant="secondary">Сделка</Badge>
          )
        ) : (
          <Tooltip content="Конвертировать в сделку">
            <Button variant="ghost" size="icon" aria-label="Конвертировать в сделку" title="Конвертировать в сделку" disabled={converting} onClick={() => actions.convert(lead.id)}>
              <ArrowRightIcon />
            </Button>
          </Tooltip>
        )}
        </div>
        <Button variant="ghost" size="icon" aria-label="Редактировать" title="Редактировать" onClick={() => actions.edit(lead.id)}>
          <PencilIcon />
        </Button>
        <ConfirmDeleteDialog title="Удалить лид?" description="Действие необратимо." onConfirm={() => actions.remove(lead.id)}>
          <Button variant="ghost" size="icon" aria-label="Удалить" title="Удалить">
            <Trash2Icon />
          </Button>
        </ConfirmDeleteDialog>
      </div>
    </div>
  );
});
