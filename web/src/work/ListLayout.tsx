import { ChevronDownIcon, ChevronRightIcon } from 'lucide-react';
import { memo, useEffect, useRef, type ReactNode } from 'react';
import { BulkDeleteButton, SelectionBar, allSelected, useWindowedList } from '../frame/collection';
import { useDatabase } from '../store/databaseContext';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, cx } from '../ui';
import { RowCheckbox } from './RowCheckbox';
import { TaskDetailsPanel } from './TaskDetailsPanel';
import { TaskRowActions } from './TaskRowActions';
import type { TaskActions } from './taskActions';
import type { TaskColumn } from './taskColumns.logic';
import { deadlineDay, isOverdue, priorityLabel, type TaskCondition, type TaskRow } from './tasks.logic';
import { taskCountSql, taskListSql, taskPageSql, taskPosition, useTaskIdsWhen } from './tasks.queries';

export interface ListLayoutProps {
  /** The filters as SQL: the list reads only the rows in view of the tasks that pass. */
  where: TaskCondition;
  /** The number of tasks that pass, counted by the section (undefined while it loads). */
  count: number | undefined;
  /** Status changes written but not yet read back, by task id: shown at once. */
  statusOverrides: ReadonlyMap<string, string>;
  /** The rows read that show their override settled (their ids). */
  onSettled: (ids: readonly string[]) => void;
  today: Date;
  columns: readonly TaskColumn[];
  selection: ReadonlySet<string>;
  expandedId: string | null;
  /** A task to bring into view, with a counter so the same task can be asked for twice. */
  reveal: { id: string; n: number } | null;
  actions: TaskActions;
  onToggleAll: () => void;
  onClearSelection: () => void;
  onBulkStatus: (status: string) => void;
  onBulkDelete: () => void;
  timeSection?: (taskId: string) => ReactNode;
  /** The height the list will have, known before it is drawn (0 when not known). */
  heightHint?: number;
}

const ROW_ESTIMATE = 45;

/**
 * The list layout: a header with the selection bar, then one row per task, rendered virtually
 * and read from SQL a window at a time (a row not read yet is a placeholder of a row's height).
 */
export function ListLayout({
  where,
  count,
  statusOverrides,
  onSettled,
  today,
  columns,
  selection,
  expandedId,
  reveal,
  actions,
  onToggleAll,
  onClearSelection,
  onBulkStatus,
  onBulkDelete,
  timeSection,
  heightHint = 0,
}: ListLayoutProps) {
  const db = useDatabase();
  const scroller = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const rows = useWindowedList<TaskRow>({
    sql: taskListSql(where),
    pageSql: taskPageSql(where),
    countSql: taskCountSql(where),
    params: where.params,
    counted: true,
    ...(count !== undefined ? { count } : {}),
    estimate: ROW_ESTIMATE,
    scroller,
    container,
    ...(heightHint > 0 ? { initialHeight: heightHint } : {}),
  });
  // The header checkbox needs the listed ids only when the selection could hold them all.
  const listedIds = useTaskIdsWhen(where, rows.count > 0 && selection.size >= rows.count);
  const everything = allSelected(listedIds, selection);

  const { scrollToIndex } = rows;
  const latestWhere = useRef(where);
  latestWhere.current = where;
  useEffect(() => {
    if (!reveal) return;
    let live = true;
    void taskPosition(db, reveal.id, latestWhere.current).then((index) => {
      if (live && index !== null) scrollToIndex(index);
    });
    return () => {
      live = false;
    };
    // Only a new request scrolls; the list changing under it does not.
  }, [reveal?.id, reveal?.n]);

  const read: TaskRow[] = [];
  const drawn: ReactNode[] = [];
  for (let index = rows.start; index < rows.end; index += 1) {
    const row = rows.rowAt(index);
    if (!row) {
      drawn.push(<div key={`at-${index}`} ref={rows.measure(String(index))} className="h-[45px] border-b" />);
      continue;
    }
    read.push(row);
    const override = statusOverrides.get(row.id);
    const task = override !== undefined && override !== row.status ? { ...row, status: override } : row;
    drawn.push(
      <div key={task.id} ref={rows.measure(String(index))} data-task-id={task.id}>
        <TaskListRow task={task} overdue={isOverdue(task, today)} selected={selection.has(task.id)} expanded={expandedId === task.id} actions={actions} />
        {expandedId === task.id ? (
          <div className="pb-3 pl-10 pr-2">
            <TaskDetailsPanel taskId={task.id} timeSection={timeSection?.(task.id)} />
          </div>
        ) : null}
      </div>,
    );
  }
  // An override ends once a read row shows it.
  const settled = read.filter((row) => statusOverrides.has(row.id) && statusOverrides.get(row.id) === row.status).map((row) => row.id);
  const settledKey = settled.join(',');
  useEffect(() => {
    if (settled.length > 0) onSettled(settled);
  }, [settledKey]);

  return (
    <div ref={scroller} data-slot="task-list" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto flex w-full max-w-3xl flex-col">
        <SelectionBar count={selection.size} checked={everything} onToggleAll={onToggleAll} onClear={onClearSelection} selectAllLabel="Выбрать все задачи">
          <div className="w-44 shrink-0">
            <Select value="" onValueChange={onBulkStatus}>
              <SelectTrigger size="sm" aria-label="В статус →">
                <SelectValue placeholder="В статус →" />
              </SelectTrigger>
              <SelectContent>
                {columns.map((column) => (
                  <SelectItem key={column.code} value={column.code}>
                    {column.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <BulkDeleteButton title={`Удалить задачи (${selection.size})?`} description="Выбранные задачи будут удалены. Действие необратимо." onConfirm={onBulkDelete} />
        </SelectionBar>
        <div ref={container}>
          <div style={{ height: rows.before }} />
          {drawn}
          <div style={{ height: rows.after }} />
        </div>
      </div>
    </div>
  );
}

interface TaskListRowProps {
  task: TaskRow;
  overdue: boolean;
  selected: boolean;
  expanded: boolean;
  actions: TaskActions;
}

const TaskListRow = memo(function TaskListRow({ task, overdue, selected, expanded, actions }: TaskListRowProps) {
  const done = task.status === 'DONE';
  const due = deadlineDay(task.dueDate);
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  return (
    <div data-slot="task-row" className="group flex items-center gap-2 border-b px-2 py-2 text-sm">
      <RowCheckbox
        aria-label="Выбрать задачу"
        checked={selected}
        onCheckedChange={() => actions.toggleSelected(task.id)}
        className={cx('transition-opacity focus-visible:opacity-100 group-hover:opacity-100', !selected && 'opacity-0')}
      />
      <RowCheckbox aria-label="Отметить выполненной" checked={done} onCheckedChange={() => actions.toggleDone(task)} />
      <button
        type="button"
        data-slot="task-title"
        aria-expanded={expanded}
        onClick={() => actions.toggleExpanded(task.id)}
        className={cx('flex min-w-0 flex-1 items-center gap-1 text-left outline-none focus-visible:underline', done && 'text-muted-foreground line-through')}
      >
        <Chevron className="size-4 shrink-0 text-muted-foreground" />
        <span className="truncate">{task.title}</span>
      </button>
      {task.subCount > 0 ? (
        <span title="Подзадачи" className="rounded border px-1.5 text-xs tabular-nums text-muted-foreground">{`${task.subDone}/${task.subCount}`}</span>
      ) : null}
      {task.projectName ? <span className="hidden max-w-40 truncate rounded bg-secondary px-1.5 text-xs text-secondary-foreground md:inline">{task.projectName}</span> : null}
      {due !== '' ? (
        <span title={overdue ? 'Просрочено' : 'Дедлайн'} className={cx('hidden font-mono text-xs md:inline', overdue ? 'font-bold text-destructive' : 'text-muted-foreground')}>
          {due}
        </span>
      ) : null}
      <span className="rounded border px-1.5 text-xs">{priorityLabel(task.priority)}</span>
      <TaskRowActions task={task} actions={actions} />
    </div>
  );
});
