// The SQL of the projects section: the watched queries as hooks, and every write as a function of
// the database, so the writes can be driven (and tested) without a component around them.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { type EditorProject, type ProjectRow, type ProjectValues } from './projects.logic';

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// Task counts come from one grouped pass over the tasks (by the projectId index) joined in,
// rather than a count per project row.
export const PROJECTS_SQL = `
SELECT p.id, p.name, p.status, p.progress, p.dueDate, p.companyId, p.dealId,
       COALESCE(t.n, 0) AS tasks,
       c.name AS companyName,
       d.title AS dealTitle
FROM "Project" p
LEFT JOIN (SELECT projectId, COUNT(*) AS n FROM "Task" WHERE projectId IS NOT NULL GROUP BY projectId) t ON t.projectId = p.id
LEFT JOIN "Company" c ON c.id = p.companyId
LEFT JOIN "Deal" d ON d.id = p.dealId
ORDER BY p.createdAt DESC`;

export const EDITOR_PROJECT_SQL = 'SELECT id, name, description, status, "dueDate", "companyId", budget FROM "Project" WHERE id = ?';

export const COMPANIES_SQL = 'SELECT id, name FROM "Company" ORDER BY name COLLATE NOCASE';

export const PROJECT_TASKS_LIMIT = 50;
export const PROJECT_TASKS_SQL = `SELECT id, title, status FROM "Task" WHERE "projectId" = ? ORDER BY "createdAt" DESC LIMIT ${PROJECT_TASKS_LIMIT}`;

export interface CompanyOption {
  id: string;
  name: string | null;
}

export interface ProjectTaskLine {
  id: string;
  title: string | null;
  status: string | null;
}

export const useProjectRows = () => useQuery<ProjectRow>(PROJECTS_SQL);
export const useEditorProject = (projectId: string) => useQuery<EditorProject>(EDITOR_PROJECT_SQL, [projectId]);
export const useCompanies = () => useQuery<CompanyOption>(COMPANIES_SQL);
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
