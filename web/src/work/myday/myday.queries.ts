// The SQL of My day: three short watched lists of the signed-in member, and the completion.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import type { MyDayBounds } from './myday.logic';

// A task is mine when its raw assignee text holds my id; this never matches a NULL list.
const MINE = `t.assigneeIds LIKE '%' || ? || '%'`;

export interface MyTask {
  id: string;
  title: string | null;
  priority: string | null;
  status: string | null;
  dueDate: string | null;
  projectName: string | null;
}

export const MY_TASKS_SQL = `
SELECT t.id, t.title, t.priority, t.status, t.dueDate, p.name AS projectName
FROM "Task" t LEFT JOIN "Project" p ON p.id = t.projectId
WHERE t.status != 'DONE' AND ${MINE} AND t.dueDate IS NOT NULL AND t.dueDate < ?
ORDER BY t.dueDate ASC
LIMIT 50`;

export interface MyReminder {
  id: string;
  remindAt: string | null;
  taskId: string | null;
  taskTitle: string | null;
}

// Reminders already past stay listed until something sets notified.
export const MY_REMINDERS_SQL = `
SELECT r.id, r.remindAt, r.taskId, t.title AS taskTitle
FROM "TaskReminder" r JOIN "Task" t ON t.id = r.taskId
WHERE (r.notified IS NULL OR r.notified = 0) AND r.remindAt IS NOT NULL AND r.remindAt <= ?
  AND t.status != 'DONE' AND ${MINE}
ORDER BY r.remindAt ASC
LIMIT 30`;

export interface StaleDeal {
  id: string;
  title: string | null;
  budget: number | null;
  budgetCurrency: string | null;
  updatedAt: string | null;
  stageName: string | null;
}

export const STALE_DEALS_SQL = `
SELECT d.id, d.title, d.budget, d.budgetCurrency, d.updatedAt, s.name AS stageName
FROM "Deal" d LEFT JOIN "Stage" s ON s.id = d.stageId
WHERE d.ownerId = ? AND d.updatedAt < ? AND (s.type IS NULL OR s.type = 'OPEN')
ORDER BY d.updatedAt ASC
LIMIT 10`;

export const useMyTasks = (userId: string, bounds: MyDayBounds) => useQuery<MyTask>(MY_TASKS_SQL, [userId, bounds.tomorrowStart]);
export const useMyReminders = (userId: string, bounds: MyDayBounds) => useQuery<MyReminder>(MY_REMINDERS_SQL, [bounds.reminderLimit, userId]);
export const useStaleDeals = (userId: string, bounds: MyDayBounds) => useQuery<StaleDeal>(STALE_DEALS_SQL, [userId, bounds.staleLimit]);

/** The one place that writes completedAt. */
export async function completeTask(db: Pick<Database, 'execute'>, id: string, now = new Date()): Promise<void> {
  const at = now.toISOString();
  await db.execute(`UPDATE "Task" SET status = 'DONE', completedAt = ?, updatedAt = ? WHERE id = ?`, [at, at, id]);
}
