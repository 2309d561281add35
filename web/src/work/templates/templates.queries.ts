// The SQL of the task templates section: the watched queries as hooks, and every write as a
// function of the database, so the writes can be driven (and tested) without a component.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { tasksFromItems, type TemplateItemRow } from './templates.logic';

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// The templates are read a window at a time (the rows in view, by the windowed list of
// frame/collection, which adds LIMIT and OFFSET); the item counts are sub-queries over the
// index on templateId, so only the templates read are counted. The id after the name keeps one
// order between reads of different windows.
export const TEMPLATES_SQL = `
SELECT t.id, t.name,
       (SELECT COUNT(*) FROM "TaskTemplateItem" i WHERE i.templateId = t.id) AS itemCount
FROM "TaskTemplate" t
ORDER BY t.name COLLATE NOCASE, t.id`;

export const TEMPLATE_COUNT_SQL = 'SELECT COUNT(*) AS n FROM "TaskTemplate"';

// Positions can tie (an item added after a delete takes the count, two editors add at once): the
// id settles them, so the list and the tasks made from it keep one order whatever the rows'
// storage order.
export const TEMPLATE_ITEMS_SQL = 'SELECT id, title, priority, estimateHours, "order" FROM "TaskTemplateItem" WHERE templateId = ? ORDER BY "order" ASC, id ASC';

// A project without status is left out too: the comparison with NULL is not true.
export const APPLY_PROJECTS_SQL = `SELECT id, name FROM "Project" WHERE status != 'ARCHIVED' ORDER BY name COLLATE NOCASE`;

export interface ProjectChoice {
  id: string;
  name: string | null;
}

export const useTemplateTotal = () => useQuery<{ n: number }>(TEMPLATE_COUNT_SQL);
export const useTemplateItems = (templateId: string) => useQuery<TemplateItemRow>(TEMPLATE_ITEMS_SQL, [templateId]);
export const useApplyProjects = () => useQuery<ProjectChoice>(APPLY_PROJECTS_SQL);

export async function insertTemplate(db: Database, name: string): Promise<void> {
  const at = now();
  await db.execute('INSERT INTO "TaskTemplate" (id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)', [newId(), name, at, at]);
}

/** The template and its items go together; tasks made from it stay. */
export async function deleteTemplate(db: Database, templateId: string): Promise<void> {
  await db.writeTransaction(async (tx) => {
    await tx.execute('DELETE FROM "TaskTemplateItem" WHERE templateId = ?', [templateId]);
    await tx.execute('DELETE FROM "TaskTemplate" WHERE id = ?', [templateId]);
  });
}

export interface NewItem {
  title: string;
  priority: string;
  estimateHours: number | null;
}

export async function insertTemplateItem(db: Database, templateId: string, item: NewItem): Promise<void> {
  // The new item goes last: its position is the number of items before it.
  const count = await db.getOptional<{ n: number }>('SELECT COUNT(*) AS n FROM "TaskTemplateItem" WHERE templateId = ?', [templateId]);
  await db.execute('INSERT INTO "TaskTemplateItem" (id, title, priority, estimateHours, "order", templateId) VALUES (?, ?, ?, ?, ?, ?)', [
    newId(),
    item.title,
    item.priority,
    item.estimateHours,
    count?.n ?? 0,
    templateId,
  ]);
}

export async function deleteTemplateItem(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "TaskTemplateItem" WHERE id = ?', [id]);
}

/**
 * One task per item, in item order, in one write transaction with one timestamp, so either every
 * task is made or none. The items are read inside the transaction, as they are at that moment.
 * Returns how many tasks were made.
 */
export async function applyTemplate(db: Database, templateId: string, projectId: string): Promise<number> {
  const at = now();
  return db.writeTransaction(async (tx) => {
    const items = await tx.getAll<TemplateItemRow>(TEMPLATE_ITEMS_SQL, [templateId]);
    const tasks = tasksFromItems(items);
    for (const task of tasks) {
      await tx.execute(
        'INSERT INTO "Task" (id, title, status, priority, estimateHours, projectId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [newId(), task.title, 'TODO', task.priority, task.estimateHours, projectId, at, at],
      );
    }
    return tasks.length;
  });
}
