// The SQL of the projects section: the watched queries as hooks, and every write as a function of
// the database, so the writes can be driven (and tested) without a component around them.

import { useRef } from 'react';
import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { projectCondition, type Condition, type EditorProject, type ProjectValues } from './projects.logic';

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// The list and each board column are read a window at a time (the rows in view, with LIMIT and
// OFFSET, by the windowed list of frame/collection); counts, the search and the order are SQL's.
// The task count and the deal's title are sub-queries, so they are read for the rows in view
// only, the count through the index on Task.projectId.

const FROM = 'FROM "Project" p LEFT JOIN "Company" c ON c.id = p.companyId';
// Newest first; the id after the instant keeps one order between reads of different windows.
const ORDER = 'ORDER BY p.createdAt DESC, p.id DESC';

/** The projects that pass the search (and, for a board column, have its status), newest first. */
export function projectListSql(search: string, status?: string): Condition {
  const where = projectCondition(search, status);
  return {
    sql: `SELECT p.id, p.name, p.status, p.progress, p.dueDate, p.companyId, p.dealId,
        (SELECT COUNT(*) FROM "Task" t WHERE t.projectId = p.id) AS tasks,
        c.name AS companyName,
        (SELECT d.title FROM "Deal" d WHERE d.id = p.dealId) AS dealTitle
      ${FROM} WHERE ${where.sql} ${ORDER}`,
    params: where.params,
  };
}

/** Their number, as the windowed list counts them (`n`). */
export function projectCountSql(search: string, status?: string): string {
  return `SELECT COUNT(*) AS n ${FROM} WHERE ${projectCondition(search, status).sql}`;
}

/**
 * How many projects the search leaves, watched. While a new search is being counted the last
 * count stands, so typing does not flash the empty state; only the first count is "loading".
 */
export function useSearchedCount(search: string): { count: number; isLoading: boolean } {
  const { data, isLoading } = useQuery<{ n: number }>(projectCountSql(search), projectCondition(search).params);
  const last = useRef<number | null>(null);
  if (!isLoading) last.current = data[0]?.n ?? 0;
  return { count: last.current ?? 0, isLoading: last.current === null };
}

/** Whether there is any project at all (the empty state differs from "nothing found"). */
export function useProjectTotal(): { total: number; isLoading: boolean } {
  const { data, isLoading } = useQuery<{ n: number }>('SELECT COUNT(*) AS n FROM "Project"');
  return { total: data[0]?.n ?? 0, isLoading };
}

/** The ids of the searched list, for "select all". */
export async function readProjectIds(db: Database, search: string): Promise<string[]> {
  const where = projectCondition(search);
  const rows = await db.getAll<{ id: string }>(`SELECT p.id ${FROM} WHERE ${where.sql}`, where.params);
  return rows.map((row) => row.id);
}

/**
 * The ids of the searched list, watched only while `needed` (the selection is at least as large
 * as the list): the header checkbox needs them to tell whether every one is selected.
 */
export function useProjectIdsWhen(search: string, needed: boolean): readonly string[] {
  const where = projectCondition(search);
  const { data } = useQuery<{ id: string }>(needed ? `SELECT p.id ${FROM} WHERE ${where.sql}` : 'SELECT id FROM "Project" WHERE 0', needed ? where.params : []);
  return data.map((row) => row.id);
}

/** The stored status of one project, or undefined when there is no such project. */
export async function readProjectStatus(db: Database, id: string): Promise<{ status: string | null } | undefined> {
  return (await db.getOptional<{ status: string | null }>('SELECT status FROM "Project" WHERE id = ?', [id])) ?? undefined;
}

/** Where a project stands in the searched list (0-based), or null when the search leaves it out. */
export async function projectPosition(db: Database, id: string, search: string): Promise<number | null> {
  const where = projectCondition(search);
  const target = await db.getOptional<{ createdAt: string | null }>(`SELECT p.createdAt ${FROM} WHERE p.id = ? AND ${where.sql}`, [id, ...where.params]);
  if (!target) return null;
  // Rows before it in "createdAt DESC, id DESC", where SQLite puts a missing createdAt last.
  const before =
    target.createdAt === null
      ? { sql: '(p.createdAt IS NOT NULL OR p.id > ?)', params: [id] }
      : { sql: '(p.createdAt > ? OR (p.createdAt = ? AND p.id > ?))', params: [target.createdAt, target.createdAt, id] };
  const row = await db.getOptional<{ n: number }>(`SELECT COUNT(*) AS n ${FROM} WHERE ${where.sql} AND ${before.sql}`, [...where.params, ...before.params]);
  return row?.n ?? null;
}

export const EDITOR_PROJECT_SQL = 'SELECT id, name, description, status, "dueDate", "companyId", budget FROM "Project" WHERE id = ?';

export const PROJECT_TASKS_LIMIT = 50;
export const PROJECT_TASKS_SQL = `SELECT id, title, status FROM "Task" WHERE "projectId" = ? ORDER BY "createdAt" DESC LIMIT ${PROJECT_TASKS_LIMIT}`;

export interface ProjectTaskLine {
  id: string;
  title: string | null;
  status: string | null;
}

export const useEditorProject = (projectId: string) => useQuery<EditorProject>(EDITOR_PROJECT_SQL, [projectId]);
export const useProjectTasks = (projectId: string) => useQuery<ProjectTaskLine>(PROJECT_TASKS_SQL, [projectId]);

export async function insertProject(db: Database, name: string): Promise<string> {
  const id = newId();
  const at = now();
  await db.execute(
    'INSERT INTO "Project" (id, name, status, progress, budget, "budgetCurrency", "budgetOriginal", "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [id, name, 'ACTIVE', 0, 0, 'RUB', 0, at, at],
  );
  return id;
}

export async function updateProjectStatus(db: Database, id: string, status: string): Promise<void> {
  await db.execute('UPDATE "Project" SET status = ?, "updatedAt" = ? WHERE id = ?', [status, now(), id]);
}

/** Writes every field of the editor; the currency of the budget stays as it is. */
export async function saveProject(db: Database, id: string, values: ProjectValues): Promise<void> {
  await db.execute(
    'UPDATE "Project" SET name = ?, description = ?, status = ?, "dueDate" = ?, "companyId" = ?, budget = ?, "budgetOriginal" = ?, "updatedAt" = ? WHERE id = ?',
    [values.name, values.description, values.status, values.dueDate, values.companyId, values.budget, values.budget, now(), id],
  );
}

export async function insertProjectTask(db: Database, projectId: string, title: string): Promise<void> {
  const at = now();
  await db.execute('INSERT INTO "Task" (id, title, status, priority, "projectId", "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?, ?)', [
    newId(),
    title,
    'TODO',
    'MEDIUM',
    projectId,
    at,
    at,
  ]);
}
