import { memo, useCallback, useMemo } from 'react';
import { BoardCard, BoardColumns, type BoardColumnDef, type BoardMove, type WindowedBoard } from '../frame/collection';
import { cx, fieldClasses } from '../ui';
import { TaskRowActions } from './TaskRowActions';
import type { TaskActions } from './taskActions';
import type { TaskColumn } from './taskColumns.logic';
import { deadlineDay, isOverdue, isTaskStatus, priorityLabel, type TaskCondition, type TaskRow, type TaskStatus } from './tasks.logic';
import { taskCountSql, taskListSql, taskPageSql } from './tasks.queries';

export interface BoardLayoutProps {
  /** The filters as SQL for one column's status: each column reads only its cards in view. */
  condition: (status: string) => TaskCondition;
  /** Each column's count, from the section's one grouped count (undefined while it loads). */
  counts: ReadonlyMap<string, number> | undefined;
  /** Status changes written but not read back, by task id: the cards move at once. */
  moves: ReadonlyMap<string, BoardMove<TaskRow, TaskStatus>>;
  /** The moves read back in their new column (their ids). */
  onSettled: (ids: readonly string[]) => void;
  today: Date;
  columns: readonly TaskColumn[];
  actions: TaskActions;
  /** A drop on a column: the dragged task's id, the column's status and the card's row when known. */
  onDropOnColumn: (id: string, code: TaskStatus, task?: TaskRow) => void;
  /** The height the board will have, known before it is drawn (0 when not known). */
  heightHint?: number;
}

const CARD_ESTIMATE = 150;
const SLOTS = { board: 'task-board', column: 'task-column' };
const NO_ROWS: readonly TaskRow[] = [];
const idOf = (task: TaskRow) => task.id;
const statusOf = (task: TaskRow) => task.status;

/**
 * The board layout: one column per shown status, in the configured order, each scrolling on its
 * own and counting and reading its own cards in SQL.
 */
export function BoardLayout({ condition, counts, moves, onSettled, today, columns, actions, onDropOnColumn, heightHint = 0 }: BoardLayoutProps) {
  const defs = useMemo<BoardColumnDef<TaskStatus>[]>(
    () => columns.map((column) => ({ key: column.code, label: column.label, color: column.color, limit: column.limit, hidden: column.hidden })),
    [columns],
  );
  const renderCard = useCallback(
    (task: TaskRow) => <TaskCard task={task} overdue={isOverdue(task, today)} columns={columns} actions={actions} />,
    // Keyed by the day rather than the Date object, which is new on every render.
    [today.getTime(), columns, actions],
  );
  const windowed = useMemo<WindowedBoard<TaskRow, TaskStatus>>(
    () => ({
      source: (status) => {
        const where = condition(status);
        return {
          sql: taskListSql(where),
          pageSql: taskPageSql(where),
          countSql: taskCountSql(where),
          params: where.params,
          counted: true,
          ...(counts ? { count: counts.get(status) ?? 0 } : {}),
        };
      },
      moves,
      onSettled,
    }),
    [condition, counts, moves, onSettled],
  );
  return (
    <BoardColumns
      columns={defs}
      rows={NO_ROWS}
      windowed={windowed}
      rowKey={idOf}
      columnOf={statusOf}
      renderCard={renderCard}
      onDrop={onDropOnColumn}
      cardEstimate={CARD_ESTIMATE}
      heightHint={heightHint}
      slots={SLOTS}
    />
  );
}

interface TaskCardProps {
  task: TaskRow;
  overdue: boolean;
  columns: readonly TaskColumn[];
  actions: TaskActions;
}

const TaskCard = memo(function TaskCard({ task, overdue, columns, actions }: TaskCardProps) {
  const due = deadlineDay(task.dueDate);
  return (
    <BoardCard
      data-slot="task-card"
      data-task-id={task.id}
      title={task.title}
      actions={<TaskRowActions task={task} actions={actions} />}
      footer={
        // A native select: a card is drawn often (scrolling a column of thousands), and this one
        // costs next to nothing until it is opened.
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
      }
    >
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
    </BoardCard>
  );
});
