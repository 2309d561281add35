import { CalendarClockIcon, Columns3Icon, DownloadIcon, ListChecksIcon, UploadIcon, UserCheckIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ChoiceSelect, CollectionToolbar, LayoutSwitch, useFillHeight, useLayoutPref, useSelection } from '../frame/collection';
import { CsvImportDialog, EmptyState, SearchBox, exportCsv, withToast } from '../frame/shared';
import type { OpenTarget, SectionViewProps } from '../frame/navigation';
import { useSessionUser } from '../frame/useSession';
import { useDatabase } from '../store/databaseContext';
import { Button, Input, cx, toast } from '../ui';
import { BoardLayout } from './BoardLayout';
import { ConfirmTaskDelete } from './ConfirmTaskDelete';
import { ListLayout } from './ListLayout';
import type { TaskActions } from './taskActions';
import { TaskColumnsDialog } from './TaskColumnsDialog';
import { labelFromColumns, loadTaskColumns, type TaskColumn } from './taskColumns.logic';
import { TaskEditor } from './TaskEditor';
import { renderTaskTimeSection } from './timesheets';
import {
  ALL,
  EXPORT_COLUMNS,
  IMPORT_FIELDS,
  LAYOUT_KEY,
  NO_FILTERS,
  NO_PROJECT,
  exportRows,
  importedTasks,
  isTaskStatus,
  localMidnight,
  taskCondition,
  toggledDoneStatus,
  type TaskFilters,
  type TaskRow,
  type TaskStatus,
} from './tasks.logic';
import {
  bulkDeleteTasks,
  bulkUpdateStatus,
  deleteTask,
  importTasks,
  insertTask,
  readTaskIds,
  readTaskRow,
  readTaskRows,
  updateTaskStatus,
  useTaskCounts,
  useProjects,
  useTaskTotal,
} from './tasks.queries';

export type { OpenTarget };

/** A status written for a task and not read back yet, with the task as it was drawn. */
interface StatusOverride {
  row: TaskRow;
  status: string;
}

export interface TaskBoardProps extends Partial<SectionViewProps> {
  /** The time section of a task's details panel. */
  timeSection?: (taskId: string) => ReactNode;
}

/** The tasks section: every top-level task as a list or as a board of status columns. */
export function TaskBoard({ openTarget, timeSection = renderTaskTimeSection }: TaskBoardProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const { data: projects } = useProjects();

  const [quickTitle, setQuickTitle] = useState('');
  const [adding, setAdding] = useState(false);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [filters, setFilters] = useState<TaskFilters>(NO_FILTERS);
  const selection = useSelection();
  const [columns, setColumns] = useState<TaskColumn[]>(loadTaskColumns);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [layout, chooseLayout] = useLayoutPref(LAYOUT_KEY);
  const [reveal, setReveal] = useState<OpenTarget | null>(null);
  const [pendingDelete, setPendingDelete] = useState<TaskRow | null>(null);
  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);

  const today = localMidnight();
  const userId = user?.id ?? '';
  // Keyed by the day rather than the Date object, which is new on every render.
  const day = today.getTime();
  // The list reads only the rows in view: the filters are SQL, and so are the counts.
  const where = useMemo(() => taskCondition(filters, userId, new Date(day)), [filters, userId, day]);
  const board = layout === 'board';
  // One count for the section: by status on the board (each column's count), plain for the list.
  const filtered = useTaskCounts(where, board);
  // Whether there is any task at all matters only when the filters leave none ("Задач пока нет"
  // or "Ничего не найдено"); otherwise that count is not watched, so a write re-runs one query less.
  const needTotal = !filtered.isLoading && filtered.count === 0;
  const total = useTaskTotal(needTotal);
  // The list or board is mounted from the first render, so its own rows are asked for together
  // with the count (one round trip to the first rows, not two); until they come it draws its
  // frame without rows. The empty states wait for the counts.
  const counted = !filtered.isLoading && (!needTotal || !total.isLoading);
  const anyTask = filtered.count > 0 || (needTotal && total.total > 0);
  // The filter bar stays while a new filter is counted, so the search box keeps its focus.
  const hadTasks = useRef(false);
  if (counted) hadTasks.current = anyTask;

  // Status changes show at once (the row in the list, the card in its new column); the rows read
  // back then take over: an override ends once a read shows it, or once the reads that the write
  // started have come back.
  const [overrides, setOverrides] = useState<ReadonlyMap<string, StatusOverride>>(() => new Map());
  const override = useCallback((task: TaskRow, status: string) => {
    setOverrides((current) => {
      const next = new Map(current);
      next.delete(task.id); // re-inserted last: the newest change
      next.set(task.id, { row: task, status });
      return next;
    });
  }, []);
  const dropOverride = useCallback((id: string, status: string) => {
    setOverrides((current) => {
      if (current.get(id)?.status !== status) return current;
      const next = new Map(current);
      next.delete(id);
      return next;
    });
  }, []);
  const settleOverrides = useCallback((ids: readonly string[]) => {
    setOverrides((current) => {
      const next = new Map(current);
      for (const id of ids) next.delete(id);
      return next.size === current.size ? current : next;
    });
  }, []);
  // The store answers in order, and a commit's re-reads are asked for before the write's reply:
  // once a read asked for after the reply is answered, theirs have come. A store closed meanwhile
  // (the workspace left) fails that read: the override goes all the same, and nothing is thrown.
  const settleAfterReads = useCallback(
    (id: string, status: string) => {
      const drop = () => dropOverride(id, status);
      db.getOptional('SELECT 1').then(drop, drop);
    },
    [db, dropOverride],
  );
  const statusOverrides = useMemo(() => new Map([...overrides].map(([id, entry]) => [id, entry.status])), [overrides]);
  const moves = useMemo(
    () => new Map([...overrides].map(([id, entry]) => [id, { row: entry.row, moved: { ...entry.row, status: entry.status }, to: entry.status as TaskStatus }])),
    [overrides],
  );
  const columnCondition = useCallback((status: string) => taskCondition(filters, userId, new Date(day), status), [filters, userId, day]);

  // Navigation to a task: clear what could hide it and expand it. Layout and "mine" stay as they are.
  useEffect(() => {
    if (!openTarget?.id) return;
    setFilters((current) => ({ ...current, status: ALL, project: ALL, overdueOnly: false, search: '' }));
    setExpandedId(openTarget.id);
    setReveal({ id: openTarget.id, n: openTarget.n });
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);

  const setFilter = <K extends keyof TaskFilters>(key: K, value: TaskFilters[K]) => setFilters((current) => ({ ...current, [key]: value }));

  const quickAdd = async () => {
    const title = quickTitle.trim();
    if (title === '' || adding) return;
    setAdding(true);
    try {
      await insertTask(db, title);
      toast.success('Задача добавлена');
      setQuickTitle('');
    } catch (error) {
      console.error('quick add:', error);
      toast.error('Не удалось добавить задачу');
    } finally {
      setAdding(false);
    }
  };

  // The actions read the latest state through a ref, so the object itself never changes and the
  // memoised rows and cards are drawn again only when their own task does.
  const latest = useRef({ columns, expandedId });
  latest.current = { columns, expandedId };
  const { toggle: toggleSelected } = selection;
  const actions = useMemo<TaskActions>(() => {
    return {
      toggleDone(task) {
        const status = toggledDoneStatus(task.status);
        override(task, status);
        updateTaskStatus(db, task.id, status).then(
          () => settleAfterReads(task.id, status),
          (error: unknown) => {
            console.error('toggle done:', error);
            dropOverride(task.id, status);
          },
        );
      },
      changeStatus(task, status) {
        if (task.status === status) return;
        override(task, status);
        void withToast(updateTaskStatus(db, task.id, status).then(() => true), `→ ${labelFromColumns(latest.current.columns, status)}`).then((done) => {
          if (!done) dropOverride(task.id, status);
          else settleAfterReads(task.id, status);
        });
      },
      askDelete: (task) => setPendingDelete(task),
      edit: (taskId) => setEditingId(taskId),
      toggleExpanded: (taskId) => setExpandedId((current) => (current === taskId ? null : taskId)),
      toggleSelected,
    };
  }, [db, override, dropOverride, settleAfterReads, toggleSelected]);

  // The export reads every filtered row once, on the click.
  const exportShown = async () => {
    try {
      exportCsv('tasks.csv', EXPORT_COLUMNS, exportRows(await readTaskRows(db, where)));
    } catch (error) {
      console.error('export:', error);
      toast.error('Не удалось выгрузить задачи');
    }
  };

  const deleteConfirmed = (task: TaskRow) => {
    if (expandedId === task.id) setExpandedId(null);
    void withToast(deleteTask(db, task.id), 'Задача удалена');
  };

  const onDropOnColumn = useCallback(
    (id: string, code: TaskStatus, dragged?: TaskRow) => {
      // The card seen starting the drag, else the task read by its id (dropped from elsewhere).
      if (dragged) actions.changeStatus(dragged, code);
      else
        void readTaskRow(db, id).then((task) => {
          if (task) actions.changeStatus(statusOverrides.has(id) ? { ...task, status: statusOverrides.get(id) ?? task.status } : task, code);
        });
    },
    [db, actions, statusOverrides],
  );

  const bulkStatus = async (status: string) => {
    if (!isTaskStatus(status)) return;
    const ids = selection.ids();
    await withToast(bulkUpdateStatus(db, ids, status), `Статус изменён: ${ids.length}`);
    selection.clear();
  };

  const bulkDelete = async () => {
    const ids = selection.ids();
    if (expandedId !== null && selection.selected.has(expandedId)) setExpandedId(null);
    await withToast(bulkDeleteTasks(db, ids), `Удалено задач: ${ids.length}`);
    selection.clear();
  };

  const hasTasks = hadTasks.current;
  const filterBar = hasTasks ? (
    <CollectionToolbar
      end={
        <>
          {layout === 'board' ? (
            <Button variant="outline" title="Настроить колонки доски" className="px-3" onClick={() => setColumnsOpen(true)}>
              <Columns3Icon />
              Колонки
            </Button>
          ) : null}
          <LayoutSwitch value={layout} onChange={chooseLayout} />
        </>
      }
    >
      <SearchBox value={filters.search} onChange={(value) => setFilter('search', value)} placeholder="Поиск задач…" className="w-48" />
      <div className="w-40 shrink-0">
        <ChoiceSelect
          aria-label="Статус"
          value={filters.status}
          onChange={(value) => setFilter('status', value ?? ALL)}
          choices={[{ value: ALL, label: 'Все статусы' }, ...columns.map((column) => ({ value: column.code, label: column.label }))]}
        />
      </div>
      {projects.length > 0 ? (
        <div className="w-40 shrink-0">
          <ChoiceSelect
            aria-label="Проект"
            value={filters.project}
            onChange={(value) => setFilter('project', value ?? ALL)}
            choices={[
              { value: ALL, label: 'Все проекты' },
              { value: NO_PROJECT, label: 'Без проекта' },
              ...projects.map((project) => ({ value: project.id, label: project.name ?? '' })),
            ]}
          />
        </div>
      ) : null}
      <Button
        variant={filters.mineOnly ? 'secondary' : 'outline'}
        aria-pressed={filters.mineOnly}
        title="Только назначенные мне"
        className="px-3"
        onClick={() => setFilter('mineOnly', !filters.mineOnly)}
      >
        <UserCheckIcon />
        Мои
      </Button>
      <Button
        variant="outline"
        aria-pressed={filters.overdueOnly}
        title="Показать только просроченные"
        onClick={() => setFilter('overdueOnly', !filters.overdueOnly)}
        className={cx('px-3', filters.overdueOnly && 'border-destructive text-destructive hover:text-destructive')}
      >
        <CalendarClockIcon />
        Просроченные
      </Button>
    </CollectionToolbar>
  ) : null;

  let body: ReactNode;
  if (counted && !anyTask) body = <EmptyState icon={ListChecksIcon} title="Задач пока нет" hint="Добавьте первую задачу в поле выше." />;
  else if (counted && filtered.count === 0) body = <EmptyState icon={ListChecksIcon} title="Ничего не найдено" />;
  else if (board)
    body = (
      <BoardLayout
        condition={columnCondition}
        counts={filtered.isLoading ? undefined : filtered.byStatus}
        moves={moves}
        onSettled={settleOverrides}
        today={today}
        columns={columns}
        actions={actions}
        onDropOnColumn={onDropOnColumn}
        heightHint={bodyHeight}
      />
    );
  else
    body = (
      <ListLayout
        where={where}
        count={filtered.isLoading ? undefined : filtered.count}
        statusOverrides={statusOverrides}
        onSettled={settleOverrides}
        today={today}
        columns={columns}
        selection={selection.selected}
        expandedId={expandedId}
        reveal={reveal}
        actions={actions}
        onToggleAll={() => void readTaskIds(db, where).then(selection.toggleAll)}
        onClearSelection={selection.clear}
        onBulkStatus={(status) => void bulkStatus(status)}
        onBulkDelete={() => void bulkDelete()}
        timeSection={timeSection}
        heightHint={bodyHeight > 40 ? bodyHeight - 40 : 0}
      />
    );

  // The list and the board scroll inside a box that reaches the bottom of the window.
  const fills = !counted || filtered.count > 0;
  return (
    <div data-slot="task-board-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <Input
            className="max-w-md"
            placeholder="Новая задача…"
            aria-label="Новая задача…"
            value={quickTitle}
            onChange={(event) => setQuickTitle(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                void quickAdd();
              }
            }}
          />
          <Button onClick={() => void quickAdd()} disabled={adding || quickTitle.trim() === ''}>
            Добавить
          </Button>
          <Button variant="outline" title="Импорт из CSV" onClick={() => setImportOpen(true)}>
            <UploadIcon />
            <span className="hidden sm:inline">Импорт</span>
          </Button>
          <Button variant="outline" title="Экспорт в CSV" disabled={filtered.count === 0} onClick={() => void exportShown()}>
            <DownloadIcon />
            <span className="hidden sm:inline">Экспорт</span>
          </Button>
        </div>
        {filterBar}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
      </div>
      <ConfirmTaskDelete open={pendingDelete !== null} onOpenChange={(open) => !open && setPendingDelete(null)} onConfirm={() => pendingDelete && deleteConfirmed(pendingDelete)} />
      {editingId !== null ? <TaskEditor taskId={editingId} open onOpenChange={(open) => !open && setEditingId(null)} /> : null}
      <TaskColumnsDialog open={columnsOpen} onOpenChange={setColumnsOpen} columns={columns} onSave={setColumns} />
      <CsvImportDialog
        open={importOpen}
        onOpenChange={setImportOpen}
        title="Импорт задач из CSV"
        fields={IMPORT_FIELDS}
        onImport={(records) => importTasks(db, importedTasks(records))}
      />
    </div>
  );
}
