import type { TaskRow } from './tasks.logic';

/**
 * What a row or card can ask of the board. The board hands one stable object down, so rows that
 * did not change are not drawn again when the board's state changes.
 */
export interface TaskActions {
  toggleDone(task: TaskRow): void;
  changeStatus(task: TaskRow, status: string): void;
  /** Asks for confirmation, then deletes. */
  askDelete(task: TaskRow): void;
  edit(taskId: string): void;
  toggleExpanded(taskId: string): void;
  toggleSelected(taskId: string): void;
}
