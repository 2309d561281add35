import { memo, useCallback, useMemo, useRef, type DragEvent } from 'react';
import { Tooltip, cx, fieldClasses } from '../ui';
import { TaskRowActions } from './TaskRowActions';
import type { TaskActions } from './taskActions';
import type { TaskColumn } from './taskColumns.logic';
import { columnCount, deadlineDay, groupByStatus, isOverdue, isTaskStatus, priorityLabel, type TaskRow, type TaskStatus } from './tasks.logic';
import { useVirtualRows } from './virtualRows';

export interface BoardLayoutProps {
  tasks: readonly TaskRow[];
  today: Date;
  columns: readonly TaskColumn[];
  actions: TaskActions;
  draggedId: string | null;
  dropTarget: TaskStatus | null;
  onDragOverColumn: (code: TaskStatus) => void;
  onDragLeaveColumn: (code: TaskStatus) => void;
  /** A drop on a column: the id from the drag data (may be empty) and the column's status. */
  onDropOnColumn: (dataId: string, code: TaskStatus) => void;
  /** The height the board will have, known before it is drawn (0 when not known). */
  heightHint?: number;
}

/** The board layout: one column per shown status, in the configured order, each scrolling on its own. */
export function BoardLayout({
  tasks,
  today,
  columns,
  actions,
  draggedId,
  dropTarget,
  onDragOverColumn,
  onDragLeaveColumn,
  onDropOnColumn,
  heightHint = 0,
}: BoardLayoutProps) {
  const groups = useMemo(() => groupByStatus(tasks), [tasks]);
  return (
    <div data-slot="task-board" className="flex min-h-0 flex-1 gap-3 overflow-x-auto pb-2">
      {columns
        .filter((column) => !column.hidden)
        .map((column) => (
          <BoardColumn
            key={column.code}
            column={column}
            tasks={groups.get(column.code) ?? []}
            today={today}
            columns={columns}
            actions={actions}
            draggedId={draggedId}
            isDropTarget={dropTarget === column.code}
            onDragOverColumn={onDragOverColumn}
            onDragLeaveColumn={onDragLeaveColumn}
            onDropOnColumn={onDropOnColumn}
            heightHint={heightHint}
          />
        ))}
    </div>
  );
}

interface BoardColumnProps {
  column: TaskColumn;
  tasks: readonly TaskRow[];
  today: Date;
  columns: readonly TaskColumn[];
  actions: TaskActions;
  draggedId: string | null;
  isDropTarget: boolean;
  onDragOverColumn: (code: TaskStatus) => void;
  onDragLeaveColumn: (code: TaskStatus) => void;
  onDropOnColumn: (dataId: string, code: TaskStatus) => void;
  heightHint: number;
}

const CARD_ESTIMATE = 150;

function BoardColumn({
  column,
  tasks,
  today,
  columns,
  actions,
  draggedId,
  isDropTarget,
  onDragOverColumn,
  onDragLeaveColumn,
  onDropOnColumn,
  heightHint,
}: BoardColumnProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((index: number) => tasks[index].id, [tasks]);
  // The column's header takes about 40 px of the board's height.
  const cards = useVirtualRows({ count: tasks.length, keyOf, estimate: CARD_ESTIMATE, scroller, ...(heightHint > 40 ? { initialHeight: heightHint - 40 } : {}) });
  const count = columnCount(tasks.length, column.limit);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    onDragOverColumn(column.code);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving between the column's own elements keeps the mark.
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    onDragLeaveColumn(column.code);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    onDropOnColumn(event.dataTransfer.getData('text/plain'), column.code);
  };

  return (
    <section
      data-slot="task-column"
      data-code={column.code}
      aria-label={column.label}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      className={cx(
        'flex w-72 shrink-0 flex-col rounded-lg border bg-muted/40',
        isDropTarget ? 'border-primary bg-primary/10 ring-2 ring-primary/60' : count.over && 'border-amber-500 ring-1 ring-amber-500',
      )}
    >
      <header className="flex items-center gap-2 px-3 py-2 text-sm">
        <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: column.color }} />
        <span className="truncate font-medium">{column.label}</span>
        <Tooltip content={column.limit === null ? '' : `WIP-лимит: ${column.limit}`}>
          <span data-slot="column-count" data-over={count.over || undefined} className={cx('ml-auto tabular-nums text-xs', count.over ? 'font-bold text-amber-500' : 'text-muted-foreground')}>
            {count.text}
          </span>
        </Tooltip>
      </header>
      <div ref={scroller} className="min-h-24 flex-1 overflow-y-auto px-2 pb-2">
        <div style={{ height: cards.before }} />
        {tasks.slice(cards.start, cards.end).map((task) => (
          <div key={task.id} ref={cards.measure(task.id)} className="pb-2">
            <TaskCard task={task} overdue={isOverdue(task, today)} columns={columns} dragged={draggedId === task.id} actions={actions} />
          </div>
        ))}
        <div style={{ height: cards.after }} />
      </div>
    </section>
  );
}

interface TaskCardProps {
  task: TaskRow;
  overdue: boolean;
  columns: readonly TaskColumn[];
  dragged: boolean;
  actions: TaskActions;
}

const TaskCard = memo(function TaskCard({ task, overdue, columns, dragged, actions }: TaskCardProps) {
  const due = deadlineDay(task.dueDate);
  const onDragStart = (event: DragEvent) => {
    event.dataTransfer.setData('text/plain', task.id);
    event.dataTransfer.effectAllowed = 'move';
    actions.dragStart(task.id);
  };
  return (
    <article
      draggable
      data-slot="task-card"
      data-task-id={task.id}
      onDragStart={onDragStart}
      onDragEnd={() => actions.dragEnd()}
      className={cx('flex cursor-grab flex-col gap-2 rounded-md border bg-card p-3 text-sm text-card-foreground shadow-card', dragged && 'opacity-50')}
    >
      <div className="flex items-start gap-1">
        <span className="min-w-0 flex-1 font-semibold break-words">{task.title}</span>
        <TaskRowActions task={task} actions={actions} />
      </div>
      <div className="flex flex-wrap items-center gap-1.5 text-xs">
        <span className="rounded border px-1.5">{priorityLabel(task.priority)}</span>
        {task.subCount > 0 ? <span title="Подзадачи" className="rounded border px-1.5 tabular-nums text-muted-foreground">{`${task.subDone}/${task.subCount}`}</span> : null}
        {due !== '' ? (
          <span title={overdue ? 'Просрочено' : undefined} className={cx('font-mono', overdue ? 'font-bold text-destructive' : 'text-muted-foreground')}>
            {due}
          </span>
        ) : null}
      </div>
      {task.description && task.description.trim() !== '' ? <p className="line-clamp-2 text-xs text-muted-foreground">{task.description}</p> : null}
      {task.projectName ? <div className="truncate text-xs text-muted-foreground">{task.projectName}</div> : null}
      {/* A native select: a card is drawn often (scrolling a column of thousands), and this one
          costs next to nothing until it is opened. */}
      <select
        aria-label="Статус"
        value={task.status ?? ''}
        onChange={(event) => actions.changeStatus(task, event.target.value)}
        className={cx(fieldClasses, 'h-7 cursor-pointer bg-card px-2 text-xs')}
      >
        {isTaskStatus(task.status) ? null : <option value={task.status ?? ''}>{task.status ?? ''}</option>}
        {columns.map((column) => (
          <option key={column.code} value={column.code}>
            {`→ ${column.label}`}
          </option>
        ))}
      </select>
    </article>
  );
});
