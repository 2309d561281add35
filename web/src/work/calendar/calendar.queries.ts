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
  const sql = `
WITH days(dayIndex, dayFrom, dayTo) AS (VALUES ${rows}),
shown AS MATERIALIZED (
  SELECT t.id, t.title, t.status, t.priority, t.dueDate, t.assigneeIds, p.name AS projectName
  FROM "Task" t LEFT JOIN "Project" p ON p.id = t.projectId
  WHERE t.dueDate IS NOT NULL AND t.dueDate >= ? AND t.dueDate < ?
    AND (? = 0 OR t.status IS NOT 'DONE')
    AND (? = 0 OR t.assigneeIds LIKE '%' || ? || '%')
)
SELECT dayIndex, id, title, status, priority, dueDate, assigneeIds, projectName, total FROM (
  SELECT d.dayIndex, s.*,
         ROW_NUMBER() OVER (PARTITION BY d.dayIndex ORDER BY s.dueDate ASC, s.id ASC) AS place,
         COUNT(*) OVER (PARTITION BY d.dayIndex) AS total
  FROM shown s JOIN days d ON s.dueDate >= d.dayFrom AND s.dueDate < d.dayTo
)
WHERE place <= ${CELL_TASKS}
ORDER BY dayIndex, place`;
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
