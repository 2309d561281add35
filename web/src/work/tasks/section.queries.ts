// What the tasks section hands to the frame: the palette's search, quick create and the
// sidebar's overdue counter.

import { SEARCH_HEAD, defineQuickCreate, type SectionSearch } from '../../frame/section';
import { useQuery } from '../../store/useQuery';

export const tasksSearch: SectionSearch = {
  rank: 6,
  tag: 'Задачи',
  sql: `SELECT id, title AS label, NULL AS secondary FROM "Task"
    WHERE title LIKE ?
    ORDER BY "updatedAt" DESC, id LIMIT 5`,
  // The first SEARCH_HEAD tasks newest first if five of them match, else through the index
  // (SEARCH_HEAD in frame/section.ts).
  indexed: `WITH head AS MATERIALIZED (SELECT t.id, t.title AS label, NULL AS secondary
      FROM (SELECT rowid FROM "Task" INDEXED BY velmora_search_task_order WHERE "updatedAt" > ''
        ORDER BY "updatedAt" DESC, id LIMIT ${SEARCH_HEAD}) h CROSS JOIN "Task" t ON t.rowid = h.rowid
      WHERE t.title LIKE ? LIMIT 5)
    SELECT * FROM head WHERE (SELECT count(*) FROM head) = 5
    UNION ALL
    SELECT * FROM (SELECT t.id, t.title AS label, NULL AS secondary
      FROM velmora_search_task(velmora_search(?)) s CROSS JOIN "Task" t ON t.rowid = s.rowid
      WHERE (SELECT count(*) FROM head) < 5 AND t.title LIKE ?
      ORDER BY t."updatedAt" DESC, t.id LIMIT 5)`,
};

export const INSERT_QUICK_TASK_SQL =
  'INSERT INTO "Task" (id, title, status, priority, "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?)';

export const tasksQuickCreate = defineQuickCreate<void>({
  command: { id: 'new-task', label: 'Новая задача', keywords: 'создать добавить задача new task' },
  form: { title: 'Новая задача', placeholder: 'Название', second: null },
  async create(database, { first, id, now }) {
    await database.execute(INSERT_QUICK_TASK_SQL, [id, first.trim(), 'TODO', 'MEDIUM', now, now]);
  },
});

export const OVERDUE_TASKS_SQL = `SELECT COUNT(*) AS n FROM "Task"
  WHERE status != 'DONE' AND "parentId" IS NULL AND "dueDate" IS NOT NULL AND "dueDate" < ?`;

/** Local midnight of today as an ISO instant: a task due before it is overdue. */
export function startOfToday(now: Date = new Date()): string {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  return midnight.toISOString();
}

export function useOverdueTaskCount(): number {
  // Taken at each drawing, so the count moves on at midnight with the next redraw.
  const overdue = useQuery<{ n: number }>(OVERDUE_TASKS_SQL, [startOfToday()]);
  return Number(overdue.data[0]?.n ?? 0);
}
