// The calendar's one watched query. The 42 days of the grid go in as rows of their own (their
// local midnights as ISO UTC text), so SQL places each task on its day and hands back only the
// first three of every day with the day's count: the grid never reads more than 126 tasks,
// however many fall into the six weeks.

import type { SqlValue } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { CELL_TASKS, type GridDay } from './calendar.logic';

export interface CalendarTask {
  dayIndex: number;
  id: string;
  title: string | null;
  status: string | null;
  priority: string | null;
  dueDate: string | null;
  assigneeIds: string | null;
  projectName: string | null;
  /** How many tasks the day holds after the filters. */
  total: number;
}

export interface CalendarFilters {
  mineOnly: boolean;
  hideDone: boolean;
  userId: string;
}

export function calendarQuery(days: readonly GridDay[], filters: CalendarFilters): { sql: string; params: SqlValue[] } {
  const rows = days.map(() => '(?, ?, ?)').join(', ');
  // Each task's day is found in one sorted pass: the days' starts and the tasks' due instants in
  // one order, a task taking the last start before it (a start sorts before a task due at that
  // very instant). Only the three tasks kept per day are then read whole.
  const sql = `
WITH days(dayIndex, dayFrom, dayTo) AS (VALUES ${rows}),
hits AS MATERIALIZED (
  SELECT t.id, t.dueDate FROM "Task" t
  WHERE t.dueDate IS NOT NULL AND t.dueDate >= ? AND t.dueDate < ?
    AND (? = 0 OR t.status IS NOT 'DONE')
    AND (? = 0 OR t.assigneeIds LIKE '%' || ? || '%')
),
tagged AS (
  SELECT id, at, hit, MAX(dayIndex) OVER (ORDER BY at, hit ROWS UNBOUNDED PRECEDING) AS dayIndex FROM (
    SELECT dayFrom AS at, 0 AS hit, dayIndex, NULL AS id FROM days
    UNION ALL
    SELECT dueDate, 1, NULL, id FROM hits
  )
),
placed AS MATERIALIZED (
  SELECT dayIndex, id, place, total FROM (
    SELECT dayIndex, id,
           ROW_NUMBER() OVER (PARTITION BY dayIndex ORDER BY at ASC, id ASC) AS place,
           COUNT(*) OVER (PARTITION BY dayIndex) AS total
    FROM tagged WHERE hit = 1
  ) WHERE place <= ${CELL_TASKS}
)
SELECT p.dayIndex, t.id, t.title, t.status, t.priority, t.dueDate, t.assigneeIds, pr.name AS projectName, p.total
FROM placed p JOIN "Task" t ON t.id = p.id LEFT JOIN "Project" pr ON pr.id = t.projectId
ORDER BY p.dayIndex, p.place`;
  const params: SqlValue[] = [];
  days.forEach((day, index) => params.push(index, day.from, day.to));
  const first = days[0]?.from ?? '';
  const last = days[days.length - 1]?.to ?? '';
  params.push(first, last, filters.hideDone ? 1 : 0, filters.mineOnly ? 1 : 0, filters.userId);
  return { sql, params };
}

export function useCalendarTasks(days: readonly GridDay[], filters: CalendarFilters) {
  const { sql, params } = calendarQuery(days, filters);
  return useQuery<CalendarTask>(sql, params);
}
