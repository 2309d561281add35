import { ActivityIcon, Columns3Icon, HandshakeIcon, ListPlusIcon, PlusIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { BulkDeleteButton, useFillHeight, useSelection } from '../../frame/collection';
import type { SectionViewProps } from '../../frame/navigation';
import { CsvButtons, CsvImportDialog, EmptyState, SearchBox, exportCsv, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Button, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, cx, toast } from '../../ui';
import { CustomFieldsDialog, StageColumnsDialog } from '../pipelines';
import { ActivityStreamDialog } from './ActivityStreamDialog';
import type { DealActions } from './DealCard';
import { DealColumn, type Reveal } from './DealColumn';
import { MoneyLine } from './MoneyLine';
import {
  EXPORT_COLUMNS,
  IMPORT_FIELDS,
  NO_FILTERS,
  exportRows,
  firstStageOfType,
  importedDeals,
  modeColumns,
  planStageChange,
  sumsOfGroups,
  summaryLine,
  type DealCardRow,
  type DealFilters,
  type DealGroup,
  type DealMode,
  type Sums,
} from './deals.logic';
import {
  bulkDeleteDeals,
  bulkMove,
  createProjectFromDeal,
  deleteDeal,
  duplicateDeal,
  importDeals,
  readDealPlace,
  readListedDeals,
  useChipCounts,
  useDealGroups,
  useDefaultPipeline,
  useLinkedProjects,
  useStages,
  writeStageChange,
  type LinkedProject,
} from './deals.queries';
import { DealEditorDialog } from './editor/DealEditorDialog';
import { authorOf } from './editor/dealEditor.logic';

/** A move painted before the database has it: the card as it will read, and its new stage. */
interface Pending {
  row: DealCardRow;
  stageId: string;
}

// The current half of the mode switch, in the accent colours of the sidebar's current section: the
// secondary fill alone is next to invisible on the light background.
const segment = (on: boolean) => (on ? 'bg-accent font-semibold text-accent-foreground hover:bg-accent' : 'text-muted-foreground');

const NO_SUMS: Sums = { count: 0, sum: '0 RUB', forecast: '0 RUB' };
const NO_ARRIVALS: readonly DealCardRow[] = [];
// How long a written move keeps its painted place; by then the column queries have answered.
const SETTLE_MS = 1500;

/** The deals section: the deals of the default pipeline as a board of stage columns. */
export function DealBoard({ onNavigate, openTarget }: SectionViewProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const userId = user?.id ?? null;
  const now = useNow(60_000);
  const { data: stages, isLoading: stagesLoading } = useStages();
  const { data: pipelines } = useDefaultPipeline();
  const pipeline = pipelines[0] ?? null;
  const { data: projectRows } = useLinkedProjects();

  const [mode, setMode] = useState<DealMode>('active');
  const [filters, setFilters] = useState<DealFilters>(NO_FILTERS);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const selection = useSelection();
  const [pending, setPending] = useState<ReadonlyMap<string, Pending>>(() => new Map());
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [reveal, setReveal] = useState<Reveal | null>(null);
  const [editor, setEditor] = useState<{ open: boolean; dealId: string | null }>({ open: false, dealId: null });
  const [importOpen, setImportOpen] = useState(false);
  const [streamOpen, setStreamOpen] = useState(false);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [fieldsOpen, setFieldsOpen] = useState(false);

  const { data: groups, isLoading: groupsLoading } = useDealGroups(mode, filters, userId, now);
  const { data: chips } = useChipCounts(now);
  const stuckCount = chips[0]?.stuck ?? 0;
  const overdueCount = chips[0]?.overdue ?? 0;

  const columns = useMemo(() => modeColumns(stages, mode), [stages, mode]);
  const firstWon = firstStageOfType(stages, 'WON')?.id ?? null;
  const firstLost = firstStageOfType(stages, 'LOST')?.id ?? null;
  const firstOpen = firstStageOfType(stages, 'OPEN')?.id ?? null;
  const projects = useMemo(() => new Map<string, LinkedProject>(projectRows.map((project) => [project.dealId, project])), [projectRows]);
  const total = useMemo(() => sumsOfGroups(groups), [groups]);
  const columnSums = useMemo(() => {
    const byStage = new Map<string | null, DealGroup[]>();
    for (const group of groups) byStage.set(group.stageId, [...(byStage.get(group.stageId) ?? []), group]);
    return new Map([...byStage].map(([stageId, list]) => [stageId, sumsOfGroups(list)]));
  }, [groups]);

  const arriving = useMemo(() => {
    const byStage = new Map<string, DealCardRow[]>();
    for (const entry of [...pending.values()].reverse()) byStage.set(entry.stageId, [...(byStage.get(entry.stageId) ?? []), entry.row]);
    return byStage;
  }, [pending]);
  const leaving = useMemo(() => new Map([...pending].map(([id, entry]) => [id, entry.stageId])), [pending]);

  // The actions read the latest state through a ref, so the object never changes and the
  // memoised cards are drawn again only when their own deal does.
  const latest = useRef({ stages, user, expandedId, dragged: null as DealCardRow | null });
  latest.current = { ...latest.current, stages, user, expandedId };
  const creatingProjects = useRef(new Set<string>());

  const actions = useMemo<DealActions>(() => {
    const paint = (row: DealCardRow, stageId: string, at: string) => {
      const entry: Pending = { row: { ...row, stageId, stageChangedAt: at }, stageId };
      setPending((current) => {
        const next = new Map(current);
        next.delete(row.id);
        next.set(row.id, entry);
        return next;
      });
      return () =>
        setPending((current) => {
          if (current.get(row.id) !== entry) return current;
          const next = new Map(current);
          next.delete(row.id);
          return next;
        });
    };
    const author = () => authorOf(latest.current.user, null);
    return {
      moveTo(deal, stageId, how) {
        const at = new Date().toISOString();
        const change = planStageChange(deal.stageId, stageId, latest.current.stages, at);
        if (!change) return;
        const unpaint = paint(deal, stageId, at);
        const write = writeStageChange(db, deal, change, author());
        if (how === 'list') {
          write.then(
            () => setTimeout(unpaint, SETTLE_MS),
            (error: unknown) => {
              console.error('stage change:', error);
              unpaint();
            },
          );
          return;
        }
        const text = how === 'won' ? 'Сделка выиграна 🎉' : how === 'lost' ? 'Сделка проиграна' : how === 'reopen' ? 'Сделка возвращена в работу' : change.toast;
        void withToast(write.then(() => true), text).then((done) => {
          if (done) setTimeout(unpaint, SETTLE_MS);
          else unpaint();
        });
      },
      toggleExpanded: (dealId) => setExpandedId((current) => (current === dealId ? null : dealId)),
      toggleSelected: (dealId) => selection.toggle(dealId),
      createProject(dealId) {
        if (creatingProjects.current.has(dealId)) return;
        creatingProjects.current.add(dealId);
        void withToast(createProjectFromDeal(db, dealId)).then((created) => {
          creatingProjects.current.delete(dealId);
          if (created) toast.success('Проект создан из сделки');
        });
      },
      duplicate(dealId) {
        duplicateDeal(db, dealId, authorOf(latest.current.user, '—') ?? '—').then(
          (copy) => {
            if (copy) toast.success('Сделка продублирована');
          },
          (error: unknown) => console.error('duplicate deal:', error),
        );
      },
      edit: (dealId) => setEditor({ open: true, dealId }),
      remove(dealId) {
        if (latest.current.expandedId === dealId) setExpandedId(null);
        void withToast(deleteDeal(db, dealId), 'Сделка удалена');
      },
      openProject: (projectId) => onNavigate('projects', projectId),
      openCompany: (companyId) => onNavigate('companies', companyId),
      openContact: (contactId) => onNavigate('contacts', contactId),
      dragStart(deal) {
        latest.current.dragged = deal;
        setDraggedId(deal.id);
      },
      dragEnd() {
        latest.current.dragged = null;
        setDraggedId(null);
        setDropTarget(null);
      },
    };
  }, [db, onNavigate, selection.toggle]);

  const onDrop = useCallback(
    (dataId: string, stageId: string) => {
      const deal = latest.current.dragged;
      actions.dragEnd();
      // The drag data names the card; the row is the one the board saw start dragging.
      if (deal && (dataId === '' || dataId === deal.id)) actions.moveTo(deal, stageId, 'drop');
    },
    [actions],
  );
  const onDragOver = useCallback((stageId: string) => setDropTarget((current) => (current === stageId ? current : stageId)), []);
  const onDragLeave = useCallback((stageId: string) => setDropTarget((current) => (current === stageId ? null : current)), []);

  // Opening a deal from elsewhere: its mode, no filter that could hide it, expanded and in view.
  const openDeal = useCallback(
    async (dealId: string, n: number) => {
      const place = await readDealPlace(db, dealId);
      if (!place) return;
      setMode(place.closedAt ? 'closed' : 'active');
      setFilters(NO_FILTERS);
      setExpandedId(dealId);
      if (place.stageId) setReveal({ id: dealId, stageId: place.stageId, updatedAt: place.updatedAt, n });
    },
    [db],
  );
  const revealCounter = useRef(0);
  useEffect(() => {
    if (!openTarget?.id) return;
    void openDeal(openTarget.id, ++revealCounter.current);
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);

  const setFilter = <K extends keyof DealFilters>(key: K, value: DealFilters[K]) => setFilters((current) => ({ ...current, [key]: value }));

  const exportListed = async (ids?: readonly string[]) => {
    const rows = await withToast(readListedDeals(db, mode, filters, userId, now, ids));
    if (rows) exportCsv('deals.csv', EXPORT_COLUMNS, exportRows(rows, stages));
  };

  const moveSelected = async (stageId: string) => {
    const ids = selection.ids();
    const moved = await withToast(bulkMove(db, ids, mode, stageId, stages, authorOf(user, null)));
    if (moved !== undefined) toast.success(`Перемещено сделок: ${moved}`);
    selection.clear();
  };

  const deleteSelected = async () => {
    const ids = selection.ids();
    if (expandedId !== null && selection.selected.has(expandedId)) setExpandedId(null);
    await withToast(bulkDeleteDeals(db, ids), `Удалено сделок: ${ids.length}`);
    selection.clear();
  };

  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);

  const dialogs = (
    <>
      <DealEditorDialog open={editor.open} dealId={editor.dealId} onClose={() => setEditor({ open: false, dealId: null })} />
      <ActivityStreamDialog
        open={streamOpen}
        onClose={() => setStreamOpen(false)}
        onOpenDeal={(dealId) => {
          setStreamOpen(false);
          void openDeal(dealId, ++revealCounter.current);
        }}
      />
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт сделок из CSV"
        description="Сделки попадут в стадию по умолчанию. Первая строка — заголовки."
        fields={IMPORT_FIELDS}
        onImport={(records) => importDeals(db, importedDeals(records), userId)}
      />
      <StageColumnsDialog open={columnsOpen} onClose={() => setColumnsOpen(false)} pipeline={pipeline} />
      <CustomFieldsDialog open={fieldsOpen} onClose={() => setFieldsOpen(false)} />
    </>
  );

  // The head and the body are always there, so the body's height is measured from the start.
  // The columns mount as soon as the stages are known, hidden while the sums still load, so their
  // own reads start at the same time as the sums rather than after them.
  const loading = stagesLoading || groupsLoading;
  const ready = !loading && stages.length > 0;
  const loadingText = <p className="p-2 text-sm text-muted-foreground">Загрузка из локальной базы…</p>;
  let body: ReactNode;
  if (stagesLoading) body = loadingText;
  else if (stages.length === 0)
    body = groupsLoading ? loadingText : <EmptyState icon={HandshakeIcon} title="Воронка ещё не синхронизирована" hint="Подключитесь к сети — стадии и сделки подтянутся автоматически." />;

  const chip = (on: boolean) => (on ? 'default' : 'outline');
  return (
    <div data-slot="deal-board-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-2">
        {ready ? (
          <>
            <div className="flex flex-wrap items-center gap-2">
              <div className="flex rounded-md border p-0.5" role="group" aria-label="Режим">
                <Button size="sm" variant="ghost" className={segment(mode === 'active')} aria-pressed={mode === 'active'} onClick={() => setMode('active')}>
                  Активные
                </Button>
                <Button size="sm" variant="ghost" className={segment(mode === 'closed')} aria-pressed={mode === 'closed'} onClick={() => setMode('closed')}>
                  Закрытые
                </Button>
              </div>
              <span data-slot="deal-summary" className="text-sm tabular-nums text-muted-foreground">
                <MoneyLine text={summaryLine(mode, total)} />
              </span>
              <div className="ml-auto flex flex-wrap items-center justify-end gap-2">
                {user ? (
                  <Button size="sm" variant={chip(filters.mine)} aria-pressed={filters.mine} title="Только сделки, где я ответственный" onClick={() => setFilter('mine', !filters.mine)}>
                    👤 Мои
                  </Button>
                ) : null}
                {mode === 'active' && overdueCount > 0 ? (
                  <Button
                    size="sm"
                    variant={chip(filters.overdue)}
                    aria-pressed={filters.overdue}
                    title="Открытые сделки с прошедшей ожидаемой датой закрытия"
                    onClick={() => setFilter('overdue', !filters.overdue)}
                  >
                    {`📅 Просрочено ${overdueCount}`}
                  </Button>
                ) : null}
                {mode === 'active' && stuckCount > 0 ? (
                  <Button size="sm" variant={chip(filters.stuck)} aria-pressed={filters.stuck} title="Открытые сделки без движения по стадии ≥ 14 дней" onClick={() => setFilter('stuck', !filters.stuck)}>
                    {`⏳ Застрявшие ${stuckCount}`}
                  </Button>
                ) : null}
                <SearchBox value={filters.search} onChange={(value) => setFilter('search', value)} placeholder="Поиск сделок…" className="w-52" />
              </div>
            </div>
            <div className="flex flex-wrap items-center justify-end gap-2">
              <Button size="sm" variant="outline" title="Общий поток активности по сделкам" onClick={() => setStreamOpen(true)}>
                <ActivityIcon />
                Активность
              </Button>
              <CsvButtons size="sm" onImport={() => setImportOpen(true)} onExport={() => void exportListed()} exportDisabled={total.count === 0} />
              <Button size="sm" variant="outline" title="Настроить колонки доски" onClick={() => setColumnsOpen(true)}>
                <Columns3Icon />
                Колонки
              </Button>
              <Button size="sm" variant="outline" title="Кастомные поля" onClick={() => setFieldsOpen(true)}>
                <ListPlusIcon />
                Поля
              </Button>
              <Button size="sm" onClick={() => setEditor({ open: true, dealId: null })}>
                <PlusIcon />
                Новая сделка
              </Button>
            </div>
            {selection.selected.size > 0 ? (
              <div data-slot="deal-selection-bar" className="flex flex-wrap items-center gap-2 rounded-md border bg-muted/40 px-3 py-1.5 text-sm">
                <span className="whitespace-nowrap">{`Выбрано: ${selection.selected.size}`}</span>
                <div className="w-56">
                  <Select value="" onValueChange={(stageId) => void moveSelected(stageId)}>
                    <SelectTrigger size="sm" aria-label="Переместить на стадию">
                      <SelectValue placeholder="Переместить на стадию" />
                    </SelectTrigger>
                    <SelectContent>
                      {stages.map((stage) => (
                        <SelectItem key={stage.id} value={stage.id}>
                          {`→ ${stage.name ?? ''}`}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                </div>
                <Button size="sm" variant="outline" onClick={() => void exportListed(selection.ids())}>
                  Экспорт
                </Button>
                {/* Asks first: the delete takes every selected deal, those of the other mode and those the filters hide too. */}
                <BulkDeleteButton title={`Удалить сделки (${selection.selected.size})?`} description="Действие необратимо." onConfirm={() => void deleteSelected()} />
                <Button size="sm" variant="ghost" onClick={selection.clear}>
                  Снять
                </Button>
              </div>
            ) : null}
          </>
        ) : null}
      </div>
      <div ref={bodyBox} style={ready && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body ?? (ready ? null : loadingText)}
        {body ? null : (
          <div data-slot="deal-board" hidden={!ready} className={cx('flex min-h-0 flex-1 gap-3 overflow-x-auto pb-2')}>
            {columns.map((stage) => (
              <DealColumn
                key={stage.id}
                stage={stage}
                stages={stages}
                mode={mode}
                filters={filters}
                userId={userId}
                now={now}
                sums={columnSums.get(stage.id) ?? NO_SUMS}
                arriving={arriving.get(stage.id) ?? NO_ARRIVALS}
                leaving={leaving}
                firstWon={firstWon}
                firstLost={firstLost}
                firstOpen={firstOpen}
                projects={projects}
                expandedId={expandedId}
                selected={selection.selected}
                draggedId={draggedId}
                isDropTarget={dropTarget === stage.id}
                reveal={reveal}
                actions={actions}
                onDragOver={onDragOver}
                onDragLeave={onDragLeave}
                onDrop={onDrop}
                heightHint={bodyHeight}
                visible={ready}
              />
            ))}
          </div>
        )}
      </div>
      {dialogs}
    </div>
  );
}
