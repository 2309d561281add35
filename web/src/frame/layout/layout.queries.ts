// The sidebar's attention counters, as watched queries.

import { useQuery } from '../../store/useQuery';

export const OVERDUE_TASKS_SQL = `SELECT COUNT(*) AS n FROM "Task"
  WHERE status != 'DONE' AND "parentId" IS NULL AND "dueDate" IS NOT NULL AND "dueDate" < ?`;
export const NEW_LEADS_SQL = `SELECT COUNT(*) AS n FROM "Lead" WHERE status = 'NEW'`;

/** Local midnight of today as an ISO instant: a task due before it is overdue. */
export function startOfToday(now: Date = new Date()): string {
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  return midnight.toISOString();
}

export interface AttentionCounts {
  overdueTasks: number;
  newLeads: number;
}

export function useAttentionCounts(): AttentionCounts {
  // Taken at each drawing, so the count moves on at midnight with the next redraw.
  const overdue = useQuery<{ n: number }>(OVERDUE_TASKS_SQL, [startOfToday()]);
  const leads = useQuery<{ n: number }>(NEW_LEADS_SQL);
  return { overdueTasks: Number(overdue.data[0]?.n ?? 0), newLeads: Number(leads.data[0]?.n ?? 0) };
}
