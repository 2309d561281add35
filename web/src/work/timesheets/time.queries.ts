// The SQL of time tracking: the panel's and the timesheets' watched queries as hooks, and every
// write as a function of the database, so a test can drive them without a screen.

import type { SessionUser } from '../../session/session';
import type { Database, SqlValue } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { NO_DAY, NO_PROJECT, recordedSeconds, type CsvEntry } from './time.logic';
import { takeTimer } from './timerStore';

const newId = () => crypto.randomUUID();

// ---- the task's time section -------------------------------------------------------------------

export interface TaskTimeRow {
  id: string;
  durationSeconds: number | null;
  description: string | null;
}

export const TASK_TIME_SQL = 'SELECT id, durationSeconds, description FROM "TimeLog" WHERE taskId = ? ORDER BY createdAt DESC';
export const TASK_ESTIMATE_SQL = 'SELECT estimateHours FROM "Task" WHERE id = ?';

export const useTaskTime = (taskId: string) => useQuery<TaskTimeRow>(TASK_TIME_SQL, [taskId]);
export const useTaskEstimate = (taskId: string) => useQuery<{ estimateHours: number | null }>(TASK_ESTIMATE_SQL, [taskId]);

/**
 * Stops the task's timer and records the run: nothing without a readable start or a signed-in
 * user, and nothing for a run that rounds to 0 seconds. Gives the seconds recorded (0 for none).
 * The key is removed before the insert, so a failed insert loses that run rather than keeping it.
 */
export async function stopTimerAndRecord(db: Pick<Database, 'execute'>, taskId: string, user: SessionUser | null, end = new Date()): Promise<number> {
  const start = takeTimer(taskId);
  if (start === null || user === null) return 0;
  const seconds = recordedSeconds(start, end);
  if (seconds <= 0) return 0;
  const endText = end.toISOString();
  await db.execute(
    'INSERT INTO "TimeLog" (id, durationSeconds, isManual, startedAt, endedAt, taskId, userId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [newId(), seconds, 0, start.toISOString(), endText, taskId, user.id, endText, endText],
  );
  return seconds;
}

/** Minutes typed in the panel, as a manual entry without start or end. */
export async function logTypedMinutes(db: Pick<Database, 'execute'>, taskId: string, userId: string, minutes: number, now = new Date()): Promise<void> {
  const at = now.toISOString();
  await db.execute('INSERT INTO "TimeLog" (id, durationSeconds, isManual, taskId, userId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    newId(),
    minutes * 60,
    1,
    taskId,
    userId,
    at,
    at,
  ]);
}

// ---- timesheets ------------------------------------------------------------------------------------

/** The entry time: the start, else the creation; compared as an instant where it parses. */
const ENTRY_TIME = 'COALESCE(tl."startedAt", tl."createdAt")';

/**
 * The entries a period keeps: every one at or after the cut-off, and every one whose time does
 * not parse (or is missing). Two parameters: the cut-off twice (NULL keeps everything).
 */
const KEPT = `(? IS NULL OR julianday(${ENTRY_TIME}) IS NULL OR julianday(${ENTRY_TIME}) >= julianday(?))`;

export const keptParams = (cutoff: string | null): SqlValue[] => [cutoff, cutoff];

// The project of an entry is the name of its task's project; an entry without task has none.
const ENTRIES_FROM = `FROM "TimeLog" tl LEFT JOIN "Task" t ON t.id = tl.taskId`;
const PROJECT_NAME = '(SELECT p.name FROM "Project" p WHERE p.id = t.projectId)';
/** The UTC date of an entry's time (its first ten characters), "—" without one. */
const DAY_OF_ENTRY = `COALESCE(NULLIF(substr(${ENTRY_TIME}, 1, 10), ''), '${NO_DAY}')`;

export interface TimesheetTotals {
  entries: number;
  seconds: number;
}

export const TOTALS_SQL = `SELECT COUNT(*) AS entries, COALESCE(SUM(tl.durationSeconds), 0) AS seconds FROM "TimeLog" tl WHERE ${KEPT}`;

export interface EntryRow {
  id: string;
  durationSeconds: number | null;
  description: string | null;
  startedAt: string | null;
  createdAt: string | null;
  taskTitle: string | null;
  projectName: string | null;
  day: string;
  /** 1 on the first entry of its day: the line under which the day's heading stands. */
  firstOfDay: number;
}

// The heading flag is worked out over the whole period, before a page is cut out of it, so the
// list can draw its headings from whatever page it holds. Entries of one day stand together:
// ordering ISO texts keeps equal prefixes adjacent.
const ENTRY_ORDER = `${ENTRY_TIME} DESC, tl.id DESC`;

export const ENTRIES_SQL = `
SELECT id, durationSeconds, description, startedAt, createdAt, taskTitle, projectName, day,
       CASE WHEN prevDay IS day THEN 0 ELSE 1 END AS firstOfDay
FROM (
  SELECT tl.id, tl.durationSeconds, tl.description, tl.startedAt, tl.createdAt, t.title AS taskTitle,
         ${PROJECT_NAME} AS projectName, ${DAY_OF_ENTRY} AS day,
         LAG(${DAY_OF_ENTRY}) OVER (ORDER BY ${ENTRY_ORDER}) AS prevDay,
         ROW_NUMBER() OVER (ORDER BY ${ENTRY_ORDER}) AS position
  ${ENTRIES_FROM}
  WHERE ${KEPT}
)
ORDER BY position`;

export const ENTRY_COUNT_SQL = `SELECT COUNT(*) AS n FROM "TimeLog" tl WHERE ${KEPT}`;

export interface DayTotal {
  day: string;
  seconds: number;
}

export const DAY_TOTALS_SQL = `SELECT ${DAY_OF_ENTRY} AS day, COALESCE(SUM(tl.durationSeconds), 0) AS seconds FROM "TimeLog" tl WHERE ${KEPT} GROUP BY 1`;

export interface ProjectTotal {
  name: string;
  seconds: number;
}

// Projects of one name count as one; equal sums stay in the order they were first met, newest
// entry first.
export const PROJECT_TOTALS_SQL = `
SELECT name, SUM(seconds) AS seconds FROM (
  SELECT COALESCE(${PROJECT_NAME}, '${NO_PROJECT}') AS name, COALESCE(tl.durationSeconds, 0) AS seconds,
         ROW_NUMBER() OVER (ORDER BY ${ENTRY_ORDER}) AS met
  ${ENTRIES_FROM}
  WHERE ${KEPT}
)
GROUP BY name
ORDER BY SUM(seconds) DESC, MIN(met) ASC`;

export const useTimesheetTotals = (cutoff: string | null) => useQuery<TimesheetTotals>(TOTALS_SQL, keptParams(cutoff));
export const useDayTotals = (cutoff: string | null) => useQuery<DayTotal>(DAY_TOTALS_SQL, keptParams(cutoff));
export const useProjectTotals = (cutoff: string | null) => useQuery<ProjectTotal>(PROJECT_TOTALS_SQL, keptParams(cutoff));

/** Every kept entry, newest first, for the CSV file (read once, at the click). */
export async function csvEntries(db: Pick<Database, 'getAll'>, cutoff: string | null): Promise<CsvEntry[]> {
  return db.getAll<CsvEntry>(
    `SELECT ${ENTRY_TIME} AS entryTime, tl.durationSeconds, t.title AS taskTitle, ${PROJECT_NAME} AS projectName, tl.description
     ${ENTRIES_FROM} WHERE ${KEPT} ORDER BY ${ENTRY_ORDER}`,
    keptParams(cutoff),
  );
}

export async function deleteEntry(db: Pick<Database, 'execute'>, id: string): Promise<void> {
  await db.execute('DELETE FROM "TimeLog" WHERE id = ?', [id]);
}

// ---- the dialogs -----------------------------------------------------------------------------------

export interface OpenTaskOption {
  id: string;
  title: string | null;
}

export const OPEN_TASKS_SQL = `SELECT id, title FROM "Task" WHERE status != 'DONE' ORDER BY "updatedAt" DESC LIMIT 200`;
export const useOpenTasks = () => useQuery<OpenTaskOption>(OPEN_TASKS_SQL);

export interface NewEntry {
  taskId: string;
  minutes: number;
  /** The stored start: the picked day at 12:00 UTC. */
  startedAt: string;
  description: string | null;
}

export async function insertEntry(db: Pick<Database, 'execute'>, entry: NewEntry, userId: string, now = new Date()): Promise<void> {
  const at = now.toISOString();
  await db.execute(
    'INSERT INTO "TimeLog" (id, durationSeconds, isManual, startedAt, description, taskId, userId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [newId(), entry.minutes * 60, 1, entry.startedAt, entry.description, entry.taskId, userId, at, at],
  );
}

export async function updateEntry(db: Pick<Database, 'execute'>, id: string, minutes: number, description: string | null, now = new Date()): Promise<void> {
  await db.execute('UPDATE "TimeLog" SET "durationSeconds" = ?, description = ?, "updatedAt" = ? WHERE id = ?', [
    minutes * 60,
    description,
    now.toISOString(),
    id,
  ]);
}

// ---- the header ----------------------------------------------------------------------------------

/** The titles of the tasks whose timers run (a handful of ids). */
export function useTimerTaskTitles(taskIds: readonly string[]) {
  const sql =
    taskIds.length === 0
      ? 'SELECT NULL AS id, NULL AS title WHERE 0'
      : `SELECT id, title FROM "Task" WHERE id IN (${taskIds.map(() => '?').join(', ')})`;
  return useQuery<{ id: string; title: string | null }>(sql, taskIds);
}
