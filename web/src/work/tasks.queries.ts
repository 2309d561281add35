// The SQL of the tasks section: the watched queries as hooks, and every write as a function of
// the database, so the writes can be driven (and tested) without a component around them.

import { useRef } from 'react';
import { bulkDelete, bulkUpdate } from '../frame/collection/bulk';
import type { Database } from '../store/database';
import { useQueryWhen } from '../frame/collection/queryWhen';
import { useQuery } from '../store/useQuery';
import type { EditorTask, EditorValues, ImportedTask, Member, ReminderRow, TaskCondition, TaskRow, TaskStatus } from './tasks.logic';
import { formatAssigneeIds, toggleAssignee, parseAssigneeIds } from './tasks.logic';

/** Bulk statements of the task views name at most this many ids each. */
export const TASK_BATCH = 50;

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// ---- watched queries ---------------------------------------------------------------------------

// Subtask counts come from one grouped pass joined in, not from a sub-query per row: the table
// has no index on parentId, and a correlated count per row scans the whole table for every task
// (tens of seconds at 10k tasks, against a few milliseconds this way).
export const TOP_LEVEL_TASKS_SQL = `
SELECT t.id, t.title, t.description, t.status, t.priority, t.dueDate, t.projectId, t.assigneeIds,
       p.name AS projectName,
       COALESCE(c.subCount, 0) AS subCount,
       COALESCE(c.subDone, 0) AS subDone
FROM "Task" t
LEFT JOIN "Project" p ON p.id = t.projectId
LEFT JOIN (
  SELECT parentId, COUNT(*) AS subCount, SUM(CASE WHEN status = 'DONE' THEN 1 ELSE 0 END) AS subDone
  FROM "Task" WHERE parentId IS NOT NULL GROUP BY parentId
) c ON c.parentId = t.id
WHERE t.parentId IS NULL
ORDER BY t.updatedAt DESC`;

// The list and the board's columns read a window at a time (the rows in view, LIMIT/OFFSET, by the
// windowed list of frame/collection): the filters, counts and order are SQL's, over the local
// index on (parentId, updatedAt, id) (a column's over (parentId, status, updatedAt, id)). The
// subtask counts are sub-queries, so they are read for the rows in view only, through the
// parentId index.
const TASK_FROM = 'FROM "Task" t LEFT JOIN "Project" p ON p.id = t.projectId';
// Newest change first; the id after the instant keeps one order between reads of different windows.
const TASK_ORDER = 'ORDER BY t.updatedAt DESC, t.id DESC';

/** The rows of the tasks that pass `where`, in list order, as the list and the cards draw them. */
export function taskListSql(where: TaskCondition): string {
  return `SELECT t.id, t.title, t.description, t.status, t.priority, t.dueDate, t.projectId, t.assigneeIds,
       p.name AS projectName,
       (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id) AS subCount,
       (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id AND s.status = 'DONE') AS subDone
${TASK_FROM} WHERE ${where.sql} ${TASK_ORDER}`;
}

/**
 * One window of the same rows, for the list and the board's columns: its last two parameters are
 * LIMIT and OFFSET. The window's rows are picked in a sub-select over the local index alone, and
 * only they are read from the table with their project and subtask counts; a LIMIT/OFFSET on the
 * whole join would read the table row and look up the project of every row it skips, which made a
 * window 4,000 rows down five times slower than the first.
 */
export function taskPageSql(where: TaskCondition): string {
  return `SELECT t.id, t.title, t.description, t.status, t.priority, t.dueDate, t.projectId, t.assigneeIds,
       p.name AS projectName,
       (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id) AS subCount,
       (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id AND s.status = 'DONE') AS subDone
FROM (SELECT t.rowid AS at FROM "Task" t WHERE ${where.sql} ${TASK_ORDER} LIMIT ? OFFSET ?) w
CROSS JOIN "Task" t ON t.rowid = w.at LEFT JOIN "Project" p ON p.id = t.projectId ${TASK_ORDER}`;
}

/** Their number (`n`), as the windowed list counts them. */
export function taskCountSql(where: TaskCondition): string {
  return `SELECT COUNT(*) AS n FROM "Task" t WHERE ${where.sql}`;
}

/**
 * How many top-level tasks there are at all (the empty state differs from "nothing found"),
 * watched only while `enabled`.
 */
export function useTaskTotal(enabled = true): { total: number; isLoading: boolean } {
  const { data, isLoading } = useQueryWhen<{ n: number }>(enabled ? 'SELECT COUNT(*) AS n FROM "Task" WHERE parentId IS NULL' : null);
  return { total: data[0]?.n ?? 0, isLoading };
}

export interface TaskCounts {
  /** The tasks that pass the filters. */
  count: number;
  /** The same by status, when asked for (the board's columns). */
  byStatus: ReadonlyMap<string, number>;
  isLoading: boolean;
}

/**
 * How many tasks pass the filters, watched, in one query: by status for the board (the columns'
 * counts and their sum), or the plain count for the list. While a changed filter is being counted
 * the last counts stand, so typing a search does not flash the empty state.
 */
export function useTaskCounts(where: TaskCondition, byStatus: boolean): TaskCounts {
  const sql = byStatus
    ? `SELECT t.status AS status, COUNT(*) AS n FROM "Task" t WHERE ${where.sql} GROUP BY t.status`
    : `SELECT NULL AS status, COUNT(*) AS n FROM "Task" t WHERE ${where.sql}`;
  const { data, isLoading } = useQuery<{ status: string | null; n: number }>(sql, where.params);
  const last = useRef<TaskCounts | null>(null);
  if (!isLoading) {
    const map = new Map<string, number>();
    let count = 0;
    for (const row of data) {
      count += row.n;
      if (row.status !== null) map.set(row.status, row.n);
    }
    last.current = { count, byStatus: map, isLoading: false };
  }
  return last.current ?? { count: 0, byStatus: new Map(), isLoading: true };
}

/**
 * The ids of the filtered list, watched only while `needed` (the selection is at least as large
 * as the list): the header checkbox needs them to tell whether every one is selected.
 */
export function useTaskIdsWhen(where: TaskCondition, needed: boolean): readonly string[] {
  const { data } = useQueryWhen<{ id: string }>(needed ? `SELECT t.id FROM "Task" t WHERE ${where.sql}` : null, where.params);
  return data.map((row) => row.id);
}

/** The ids of the filtered list, for "select all". */
export async function readTaskIds(db: Database, where: TaskCondition): Promise<string[]> {
  const rows = await db.getAll<{ id: string }>(`SELECT t.id FROM "Task" t WHERE ${where.sql} ${TASK_ORDER}`, where.params);
  return rows.map((row) => row.id);
}

/** Every filtered row, for the CSV export (read once, on the click). */
export function readTaskRows(db: Database, where: TaskCondition): Promise<TaskRow[]> {
  return db.getAll<TaskRow>(taskListSql(where), where.params);
}

/** One task as the list draws it, whatever the filters (a drop names a task that may be hidden). */
export async function readTaskRow(db: Database, id: string): Promise<TaskRow | undefined> {
  return (await db.getOptional<TaskRow>(taskListSql({ sql: 't.id = ?', params: [id] }), [id])) ?? undefined;
}

/** Where a task stands in the filtered list (0-based), or null when the filters leave it out. */
export async function taskPosition(db: Database, id: string, where: TaskCondition): Promise<number | null> {
  const target = await db.getOptional<{ updatedAt: string | null }>(`SELECT t.updatedAt FROM "Task" t WHERE t.id = ? AND ${where.sql}`, [id, ...where.params]);
  if (!target) return null;
  // Rows before it in "updatedAt DESC, id DESC", where SQLite puts a missing updatedAt last.
  const before =
    target.updatedAt === null
      ? { sql: '(t.updatedAt IS NOT NULL OR t.id > ?)', params: [id] }
      : { sql: '(t.updatedAt > ? OR (t.updatedAt = ? AND t.id > ?))', params: [target.updatedAt, target.updatedAt, id] };
  const row = await db.getOptional<{ n: number }>(`SELECT COUNT(*) AS n FROM "Task" t WHERE ${where.sql} AND ${before.sql}`, [...where.params, ...before.params]);
  return row?.n ?? null;
}

export const PROJECTS_SQL = 'SELECT id, name FROM "Project" ORDER BY name COLLATE NOCASE ASC';

export const ACTIVE_MEMBERS_SQL =
  'SELECT id, name, email FROM "User" WHERE isActive IS NULL OR isActive = 1 ORDER BY name COLLATE NOCASE ASC';

export const EDITOR_TASK_SQL =
  'SELECT id, title, description, status, priority, dueDate, projectId, estimateHours, assigneeIds FROM "Task" WHERE id = ?';

export const SUBTASKS_SQL = 'SELECT id, title, status FROM "Task" WHERE parentId = ? ORDER BY createdAt ASC';

export const CHECKLIST_SQL =
  'SELECT id, text, isDone, "order", createdAt FROM "ChecklistItem" WHERE taskId = ? ORDER BY "order" ASC, createdAt ASC';

export const COMMENTS_SQL = 'SELECT id, body, authorName, createdAt FROM "TaskComment" WHERE taskId = ? ORDER BY createdAt ASC';

export const REMINDERS_SQL =
  'SELECT id, leadMinutes, remindAt, repeatEvery, notified FROM "TaskReminder" WHERE taskId = ? ORDER BY remindAt ASC';

export interface ProjectOption {
  id: string;
  name: string | null;
}

export interface SubtaskRow {
  id: string;
  title: string | null;
  status: string | null;
}

export interface ChecklistRow {
  id: string;
  text: string | null;
  isDone: number | null;
  order: number | null;
  createdAt: string | null;
}

export interface CommentRow {
  id: string;
  body: string | null;
  authorName: string | null;
  createdAt: string | null;
}

/** Every top-level task, read only while `enabled` (the board). */
export const useTopLevelTasks = (enabled = true) => useQuery<TaskRow>(enabled ? TOP_LEVEL_TASKS_SQL : 'SELECT NULL AS id WHERE 0');
export const useProjects = () => useQuery<ProjectOption>(PROJECTS_SQL);
export const useActiveMembers = () => useQuery<Member>(ACTIVE_MEMBERS_SQL);
export const useEditorTask = (taskId: string) => useQuery<EditorTask>(EDITOR_TASK_SQL, [taskId]);
export const useSubtasks = (taskId: string) => useQuery<SubtaskRow>(SUBTASKS_SQL, [taskId]);
export const useChecklist = (taskId: string) => useQuery<ChecklistRow>(CHECKLIST_SQL, [taskId]);
export const useComments = (taskId: string) => useQuery<CommentRow>(COMMENTS_SQL, [taskId]);
export const useReminders = (taskId: string) => useQuery<ReminderRow>(REMINDERS_SQL, [taskId]);
export const useTaskAssignees = (taskId: string) =>
  useQuery<{ assigneeIds: string | null }>('SELECT assigneeIds FROM "Task" WHERE id = ?', [taskId]);
export const useTaskDue = (taskId: string) => useQuery<{ dueDate: string | null }>('SELECT dueDate FROM "Task" WHERE id = ?', [taskId]);

// ---- the board's writes -------------------------------------------------------------------------

export async function insertTask(db: Database, title: string): Promise<string> {
  const id = newId();
  const at = now();
  await db.execute('INSERT INTO "Task" (id, title, status, priority, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)', [
    id,
    title,
    'TODO',
    'MEDIUM',
    at,
    at,
  ]);
  return id;
}

export async function updateTaskStatus(db: Database, id: string, status: string): Promise<void> {
  await db.execute('UPDATE "Task" SET status = ?, updatedAt = ? WHERE id = ?', [status, now(), id]);
}

export async function deleteTask(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "Task" WHERE id = ?', [id]);
}

/** Every id to one status, 50 ids a statement, all in one write transaction. */
export async function bulkUpdateStatus(db: Database, ids: readonly string[], status: TaskStatus): Promise<number> {
  return bulkUpdate(db, 'Task', { status, updatedAt: now() }, ids, TASK_BATCH);
}

/** Every id deleted, 50 ids a statement, all in one write transaction. */
export async function bulkDeleteTasks(db: Database, ids: readonly string[]): Promise<number> {
  return bulkDelete(db, 'Task', ids, TASK_BATCH);
}

/** Inserts every row in one write transaction with one common timestamp; returns the count. */
export async function importTasks(db: Database, tasks: readonly ImportedTask[]): Promise<number> {
  if (tasks.length === 0) return 0;
  const at = now();
  await db.writeTransaction(async (tx) => {
    for (const task of tasks) {
      await tx.execute(
        'INSERT INTO "Task" (id, title, status, priority, dueDate, description, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [newId(), task.title, task.status, task.priority, task.dueDate, task.description, at, at],
      );
    }
  });
  return tasks.length;
}

export async function setTaskDeadline(db: Database, id: string, dueDate: string): Promise<void> {
  await db.execute('UPDATE "Task" SET dueDate = ?, "updatedAt" = ? WHERE id = ?', [dueDate, now(), id]);
}

// ---- the editor and the details panel ----------------------------------------------------------

export async function saveTask(db: Database, id: string, values: EditorValues): Promise<void> {
  await db.execute(
    'UPDATE "Task" SET title = ?, description = ?, status = ?, priority = ?, dueDate = ?, projectId = ?, estimateHours = ?, assigneeIds = ?, updatedAt = ? WHERE id = ?',
    [values.title, values.description, values.status, values.priority, values.dueDate, values.projectId, values.estimateHours, values.assigneeIds, now(), id],
  );
}

/**
 * Adds or removes one assignee, starting from the task's list as it is at the moment of the
 * click, so that a change to other assignees that arrived meanwhile is kept.
 */
export async function toggleTaskAssignee(db: Database, taskId: string, userId: string): Promise<void> {
  const row = await db.getOptional<{ assigneeIds: string | null }>('SELECT assigneeIds FROM "Task" WHERE id = ?', [taskId]);
  const next = toggleAssignee(parseAssigneeIds(row?.assigneeIds), userId);
  await db.execute('UPDATE "Task" SET assigneeIds = ?, updatedAt = ? WHERE id = ?', [formatAssigneeIds(next), now(), taskId]);
}

export async function insertSubtask(db: Database, parentId: string, title: string): Promise<void> {
  const at = now();
  await db.execute('INSERT INTO "Task" (id, title, status, priority, parentId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    newId(),
    title,
    'TODO',
    'MEDIUM',
    parentId,
    at,
    at,
  ]);
}

export async function insertChecklistItem(db: Database, taskId: string, text: string): Promise<void> {
  // The new line goes last: its position is the number of lines before it.
  const count = await db.getOptional<{ n: number }>('SELECT COUNT(*) AS n FROM "ChecklistItem" WHERE taskId = ?', [taskId]);
  await db.execute('INSERT INTO "ChecklistItem" (id, text, isDone, "order", taskId, createdAt) VALUES (?, ?, ?, ?, ?, ?)', [
    newId(),
    text,
    0,
    count?.n ?? 0,
    taskId,
    now(),
  ]);
}

export async function setChecklistItemDone(db: Database, id: string, done: boolean): Promise<void> {
  await db.execute('UPDATE "ChecklistItem" SET isDone = ? WHERE id = ?', [done ? 1 : 0, id]);
}

export interface CommentAuthor {
  id: string;
  name?: string | null;
  email?: string | null;
}

export async function insertComment(db: Database, taskId: string, body: string, author: CommentAuthor | null): Promise<void> {
  await db.execute('INSERT INTO "TaskComment" (id, body, authorId, authorName, taskId, createdAt) VALUES (?, ?, ?, ?, ?, ?)', [
    newId(),
    body,
    author?.id ?? null,
    author?.name || author?.email || '—',
    taskId,
    now(),
  ]);
}

export async function insertReminder(db: Database, taskId: string, leadMinutes: number | null, remindAt: string): Promise<void> {
  await db.execute(
    'INSERT INTO "TaskReminder" (id, leadMinutes, remindAt, notified, repeatEvery, taskId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [newId(), leadMinutes, remindAt, 0, null, taskId, now()],
  );
}

export async function deleteReminder(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "TaskReminder" WHERE id = ?', [id]);
}

export async function setReminderRepeat(db: Database, id: string, repeatEvery: string | null): Promise<void> {
  await db.execute('UPDATE "TaskReminder" SET repeatEvery = ? WHERE id = ?', [repeatEvery, id]);
}
