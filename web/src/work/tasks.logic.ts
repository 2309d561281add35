// What a task is made of and the pure rules of the tasks section: the status and priority sets,
// the assignee list format, filtering, grouping into board columns, deadlines as days, reminder
// labels and the CSV import conversion. No React and no database here.

import { formatAssigneeIds, parseAssigneeIds } from '../lib/assignees';
import { groupRows, columnCount } from '../frame/collection/board.logic';
import { pendingOverrides as pendingOverrides_, withOverrides, type OverrideRules, type Overrides } from '../frame/collection/overrides';
import { allSelected, toggleAll } from '../frame/collection/selection';
import { NONE } from '../lib/none';
import { TASK_PRIORITIES, TASK_STATUSES, isTaskPriority, isTaskStatus, type TaskPriority, type TaskStatus } from '../lib/labels';

export type { TaskStatus, TaskPriority } from '../lib/labels';
export { TASK_STATUSES, TASK_PRIORITIES, isTaskStatus, isTaskPriority } from '../lib/labels';
export type { Choice } from '../lib/labels';
export type RepeatEvery = 'HOURLY' | 'DAILY' | 'WEEKLY';

/** The default label of a status; a code that arrived through sync without a label is shown as is. */
export function statusLabel(code: string | null | undefined): string {
  return TASK_STATUSES.find((status) => status.code === code)?.label ?? code ?? '';
}

export function priorityLabel(code: string | null | undefined): string {
  return TASK_PRIORITIES.find((priority) => priority.code === code)?.label ?? code ?? '';
}

// ---- assignee lists ----------------------------------------------------------------------------

export { formatAssigneeIds, parseAssigneeIds };

/** The list after a chip click: the id added when absent, removed when present; others kept. */
export function toggleAssignee(current: readonly string[], id: string): string[] {
  return current.includes(id) ? current.filter((other) => other !== id) : [...current, id];
}

export interface Member {
  id: string;
  name: string | null;
  email: string | null;
}

/** A member's chip label: the name, else the e-mail, else "Без имени". */
export function memberLabel(member: Member): string {
  return member.name || member.email || 'Без имени';
}

// ---- time --------------------------------------------------------------------------------------

/** Local midnight of the day `now` falls on. */
export function localMidnight(now: Date = new Date()): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

/** The calendar date of a stored deadline as shown: its first ten characters, or empty. */
export function deadlineDay(dueDate: string | null | undefined): string {
  return dueDate ? dueDate.slice(0, 10) : '';
}

/**
 * A picked day (YYYY-MM-DD) as a stored deadline: 12:00 local time of that day, as ISO UTC text.
 * Noon keeps the UTC date equal to the picked date from UTC−11 to UTC+12, so reading back the
 * first ten characters shows the same day. An empty or malformed day gives null.
 */
export function deadlineFromDay(day: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day.trim());
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const instant = new Date(year, month - 1, date, 12, 0, 0, 0);
  if (instant.getFullYear() !== year || instant.getMonth() !== month - 1 || instant.getDate() !== date) return null;
  return instant.toISOString();
}

/** The deadline of a shift preset: today plus `days`, at 12:00 local time, as ISO UTC text. */
export function shiftedDeadline(days: number, now: Date = new Date()): string {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, 12, 0, 0, 0).toISOString();
}

export interface ShiftPreset {
  days: number;
  label: string;
}

export const DEADLINE_SHIFTS: readonly ShiftPreset[] = [
  { days: 0, label: 'Сегодня' },
  { days: 1, label: 'Завтра' },
  { days: 7, label: '+ неделя' },
];

export interface DueTask {
  status: string | null;
  dueDate: string | null;
}

/** Not done, with a deadline whose instant lies before local midnight today. */
export function isOverdue(task: DueTask, today: Date): boolean {
  if (task.status === 'DONE' || !task.dueDate) return false;
  const due = Date.parse(task.dueDate);
  return Number.isFinite(due) && due < today.getTime();
}

// ---- the board's rows, filters and columns -----------------------------------------------------

/** One row of the main watched query: a top-level task with its project name and subtask counts. */
export interface TaskRow {
  id: string;
  title: string | null;
  description: string | null;
  status: string | null;
  priority: string | null;
  dueDate: string | null;
  projectId: string | null;
  assigneeIds: string | null;
  projectName: string | null;
  subCount: number;
  subDone: number;
}

export const ALL = 'ALL';
export const NO_PROJECT = 'NONE';

export interface TaskFilters {
  /** ALL or a status code. */
  status: string;
  /** ALL, NONE (tasks without project) or a project id. */
  project: string;
  search: string;
  overdueOnly: boolean;
  mineOnly: boolean;
}

export const NO_FILTERS: TaskFilters = { status: ALL, project: ALL, search: '', overdueOnly: false, mineOnly: false };

/**
 * The tasks the filters let through, in the order given. "Mine" looks for the user's id anywhere
 * in the raw assignee text, whatever its format.
 */
export function filterTasks<T extends TaskRow>(tasks: readonly T[], filters: TaskFilters, userId: string, today: Date): T[] {
  const search = filters.search.trim().toLowerCase();
  return tasks.filter((task) => {
    if (filters.status !== ALL && task.status !== filters.status) return false;
    if (filters.project === NO_PROJECT) {
      if (task.projectId) return false;
    } else if (filters.project !== ALL && task.projectId !== filters.project) {
      return false;
    }
    // A task without title reads as "", which contains no non-empty search.
    if (search !== '' && !(task.title ?? '').toLowerCase().includes(search)) return false;
    if (filters.overdueOnly && !isOverdue(task, today)) return false;
    if (filters.mineOnly && !(task.assigneeIds ?? '').includes(userId)) return false;
    return true;
  });
}

/** A WHERE clause over the top-level tasks (`t`) with its parameters. */
export interface TaskCondition {
  sql: string;
  params: (string | number)[];
}

/** The text with LIKE's wildcards and the escape character escaped (for ESCAPE '\\'). */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (character) => `\\${character}`);
}

/**
 * The filters as SQL over the top-level tasks, the same rules as `filterTasks`: the windowed list
 * and the board's columns count, order and read only the rows that pass. The search is the
 * store's LIKE, which folds Cyrillic and Latin case; the overdue test compares the stored ISO
 * instant with today's local midnight as ISO text (`today` is that midnight); "mine" looks for the
 * id anywhere in the raw assignee text. `status` narrows further (a board column).
 */
export function taskCondition(filters: TaskFilters, userId: string, today: Date, status?: string): TaskCondition {
  const parts = ['t.parentId IS NULL'];
  const params: (string | number)[] = [];
  const wanted = status ?? (filters.status !== ALL ? filters.status : undefined);
  if (wanted !== undefined) {
    parts.push('t.status = ?');
    params.push(wanted);
  }
  // A board column of another status than the status filter holds nothing.
  if (status !== undefined && filters.status !== ALL && filters.status !== status) parts.push('0');
  if (filters.project === NO_PROJECT) parts.push("(t.projectId IS NULL OR t.projectId = '')");
  else if (filters.project !== ALL) {
    parts.push('t.projectId = ?');
    params.push(filters.project);
  }
  const search = filters.search.trim();
  if (search !== '') {
    parts.push("t.title LIKE ? ESCAPE '\\'");
    params.push(`%${escapeLike(search)}%`);
  }
  if (filters.overdueOnly) {
    parts.push("(t.status IS NULL OR t.status <> 'DONE') AND t.dueDate IS NOT NULL AND t.dueDate <> '' AND t.dueDate < ?");
    params.push(today.toISOString());
  }
  if (filters.mineOnly) {
    parts.push("instr(COALESCE(t.assigneeIds, ''), ?) > 0");
    params.push(userId);
  }
  return { sql: parts.join(' AND '), params };
}

/** The filtered tasks of each status code, in list order. Unknown statuses go nowhere. */
export function groupByStatus<T extends { status: string | null }>(tasks: readonly T[]): Map<TaskStatus, T[]> {
  return groupRows(
    tasks,
    TASK_STATUSES.map((status) => status.code),
    (task) => task.status,
  );
}

export { allSelected, columnCount, toggleAll };

/**
 * Status changes written but not yet back from the watched query, newest last. Re-reading
 * 10,000 rows takes a few hundred milliseconds in the window; until it has, the board shows the
 * change it asked for, the way the query will return it: the task with its new status, first
 * (the write made it the most recently updated).
 */
export type StatusOverrides = Overrides<string>;

export const STATUS_OVERRIDE_RULES: OverrideRules<TaskRow, string> = {
  apply: (task, status) => ({ ...task, status }),
  settled: (task, status) => task.status === status,
  moveToTop: true,
};

const statusSettled = (task: { status: string | null }, status: string) => task.status === status;

export function withStatusOverrides<T extends { id: string; status: string | null }>(tasks: readonly T[], overrides: StatusOverrides): readonly T[] {
  return withOverrides(tasks, overrides, { apply: (task, status) => ({ ...task, status }), settled: statusSettled, moveToTop: true });
}

/** The overrides still waiting: those whose task the query does not yet show with that status. */
export function pendingOverrides<T extends { id: string; status: string | null }>(tasks: readonly T[], overrides: StatusOverrides): StatusOverrides {
  return pendingOverrides_(tasks, overrides, statusSettled);
}

/** The done checkbox: DONE becomes TODO, anything else DONE. */
export function toggledDoneStatus(status: string | null): TaskStatus {
  return status === 'DONE' ? 'TODO' : 'DONE';
}

// ---- layout preference -------------------------------------------------------------------------

export type TaskLayout = 'list' | 'board';
export const LAYOUT_KEY = 'velmora.tasks.layout';

export function layoutFromStored(value: string | null): TaskLayout {
  return value === 'board' ? 'board' : 'list';
}

// ---- reminders ---------------------------------------------------------------------------------

export interface LeadPreset {
  minutes: number;
  label: string;
}

export const REMINDER_PRESETS: readonly LeadPreset[] = [
  { minutes: 0, label: 'Во время' },
  { minutes: 5, label: 'За 5 мин' },
  { minutes: 60, label: 'За 1 час' },
  { minutes: 1440, label: 'За 1 день' },
  { minutes: 2880, label: 'За 2 дня' },
  { minutes: 4320, label: 'За 3 дня' },
];

export interface RepeatChoice {
  value: 'none' | RepeatEvery;
  label: string;
}

export const REPEAT_CHOICES: readonly RepeatChoice[] = [
  { value: 'none', label: 'Один раз' },
  { value: 'HOURLY', label: 'Каждый час' },
  { value: 'DAILY', label: 'Каждый день' },
  { value: 'WEEKLY', label: 'Каждую неделю' },
];

/** A stored repeat as the select value, and back: NULL is "none". */
export function repeatChoice(repeatEvery: string | null): string {
  return repeatEvery ?? 'none';
}
export function repeatFromChoice(value: string): RepeatEvery | null {
  return value === 'HOURLY' || value === 'DAILY' || value === 'WEEKLY' ? value : null;
}

export interface ReminderRow {
  id: string;
  leadMinutes: number | null;
  remindAt: string | null;
  repeatEvery: string | null;
  notified: number | null;
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

/**
 * How a reminder is listed: the preset's label for a known lead, "за {m} мин" for another lead,
 * and the local "DD.MM HH:MM" of a reminder at a fixed moment.
 */
export function reminderLabel(reminder: Pick<ReminderRow, 'leadMinutes' | 'remindAt'>): string {
  if (reminder.leadMinutes !== null && reminder.leadMinutes !== undefined) {
    const preset = REMINDER_PRESETS.find((candidate) => candidate.minutes === reminder.leadMinutes);
    return preset ? preset.label : `за ${reminder.leadMinutes} мин`;
  }
  const at = reminder.remindAt ? new Date(reminder.remindAt) : null;
  if (!at || Number.isNaN(at.getTime())) return reminder.remindAt ?? '';
  return `${twoDigits(at.getDate())}.${twoDigits(at.getMonth() + 1)} ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
}

/** The reminder a preset chip stands for, if the task has one (the chip is lit then). */
export function presetReminder<T extends Pick<ReminderRow, 'leadMinutes'>>(reminders: readonly T[], minutes: number): T | undefined {
  return reminders.find((reminder) => reminder.leadMinutes === minutes);
}

/** The moment of a lead-time reminder: the deadline instant minus the lead, as ISO UTC text. */
export function remindAtForLead(dueDate: string, leadMinutes: number): string | null {
  const due = Date.parse(dueDate);
  if (!Number.isFinite(due)) return null;
  return new Date(due - leadMinutes * 60_000).toISOString();
}

/** A local date-and-time field value (YYYY-MM-DDTHH:MM) as ISO UTC text, or null. */
export function instantFromLocalInput(value: string): string | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,3})?)?$/.test(value)) return null;
  const instant = new Date(value);
  return Number.isNaN(instant.getTime()) ? null : instant.toISOString();
}

// ---- CSV -------------------------------------------------------------------------------------

export const EXPORT_COLUMNS = [
  { key: 'title', label: 'Название' },
  { key: 'status', label: 'Статус' },
  { key: 'priority', label: 'Приоритет' },
  { key: 'dueDate', label: 'Дедлайн' },
] as const;

export const IMPORT_FIELDS = [
  { key: 'title', label: 'Название' },
  { key: 'status', label: 'Статус' },
  { key: 'priority', label: 'Приоритет' },
  { key: 'dueDate', label: 'Дедлайн' },
  { key: 'description', label: 'Описание' },
] as const;

/** The export lines of the shown tasks: codes as stored, the deadline as its day. */
export function exportRows(tasks: readonly TaskRow[]): Record<string, string | null>[] {
  return tasks.map((task) => ({ title: task.title, status: task.status, priority: task.priority, dueDate: deadlineDay(task.dueDate) }));
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const ISO_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?$/i;

function validCalendarDate(year: number, month: number, day: number): boolean {
  const probe = new Date(Date.UTC(year, month - 1, day));
  return probe.getUTCFullYear() === year && probe.getUTCMonth() === month - 1 && probe.getUTCDate() === day;
}

/**
 * An imported deadline cell as ISO UTC text. Only ISO-8601 is read, so that no engine's guess
 * turns "14.12.2026" into some other day: a bare date is midnight UTC, a date-time without offset
 * is local time. Anything else, an impossible date included, is null.
 */
export function parseImportedDeadline(cell: string): string | null {
  const text = cell.trim();
  if (text === '') return null;
  const date = ISO_DATE.exec(text);
  if (date) {
    const [year, month, day] = [Number(date[1]), Number(date[2]), Number(date[3])];
    if (!validCalendarDate(year, month, day)) return null;
    return new Date(Date.UTC(year, month - 1, day)).toISOString();
  }
  const dateTime = ISO_DATE_TIME.exec(text);
  if (!dateTime) return null;
  const [year, month, day, hours, minutes] = [1, 2, 3, 4, 5].map((index) => Number(dateTime[index]));
  const seconds = Number(dateTime[6] ?? 0);
  if (!validCalendarDate(year, month, day) || hours > 23 || minutes > 59 || seconds > 59) return null;
  const milliseconds = Number((dateTime[7] ?? '0').padEnd(3, '0').slice(0, 3));
  const zone = dateTime[8];
  if (!zone) return new Date(year, month - 1, day, hours, minutes, seconds, milliseconds).toISOString();
  const utc = Date.UTC(year, month - 1, day, hours, minutes, seconds, milliseconds);
  if (zone.toUpperCase() === 'Z') return new Date(utc).toISOString();
  const offset = /^([+-])(\d{2}):?(\d{2})$/.exec(zone);
  if (!offset) return null;
  const offsetMinutes = (offset[1] === '-' ? -1 : 1) * (Number(offset[2]) * 60 + Number(offset[3]));
  return new Date(utc - offsetMinutes * 60_000).toISOString();
}

export interface ImportedTask {
  title: string;
  status: TaskStatus;
  priority: TaskPriority;
  dueDate: string | null;
  description: string | null;
}

/**
 * The rows an import writes: blank titles skipped; status and priority recognised by code in any
 * letter case (labels are not), else TODO and MEDIUM; deadline as above; description or null.
 */
export function importedTasks(records: readonly Record<string, string>[]): ImportedTask[] {
  const tasks: ImportedTask[] = [];
  for (const record of records) {
    const title = (record.title ?? '').trim();
    if (title === '') continue;
    const status = (record.status ?? '').trim().toUpperCase();
    const priority = (record.priority ?? '').trim().toUpperCase();
    const description = (record.description ?? '').trim();
    tasks.push({
      title,
      status: isTaskStatus(status) ? status : 'TODO',
      priority: isTaskPriority(priority) ? priority : 'MEDIUM',
      dueDate: parseImportedDeadline(record.dueDate ?? ''),
      description: description === '' ? null : description,
    });
  }
  return tasks;
}

// ---- the editor's form -------------------------------------------------------------------------

export interface EditorTask {
  id: string;
  title: string | null;
  description: string | null;
  status: string | null;
  priority: string | null;
  dueDate: string | null;
  projectId: string | null;
  estimateHours: number | null;
  assigneeIds: string | null;
}

export interface EditorForm {
  title: string;
  description: string;
  status: string;
  priority: string;
  /** YYYY-MM-DD or empty. */
  due: string;
  /** A project id or the NONE sentinel. */
  project: string;
  estimate: string;
  assignees: string[];
}

/** The UPDATE values of a save, in the statement's order (title … assigneeIds). */
export interface EditorValues {
  title: string;
  description: string | null;
  status: string;
  priority: string;
  dueDate: string | null;
  projectId: string | null;
  estimateHours: number | null;
  assigneeIds: string;
}


export function formFromTask(task: EditorTask): EditorForm {
  return {
    title: task.title ?? '',
    description: task.description ?? '',
    status: task.status ?? 'TODO',
    priority: task.priority ?? 'MEDIUM',
    due: deadlineDay(task.dueDate),
    project: task.projectId ?? NONE,
    estimate: task.estimateHours === null || task.estimateHours === undefined ? '' : String(task.estimateHours),
    assignees: parseAssigneeIds(task.assigneeIds),
  };
}

/** What a save writes: trimmed texts, noon deadline, NULL for no project, 0 for a non-number estimate. */
export function valuesFromForm(form: EditorForm): EditorValues {
  const description = form.description.trim();
  const estimateText = form.estimate.trim();
  let estimateHours: number | null = null;
  if (estimateText !== '') {
    const number = Number(estimateText);
    estimateHours = Number.isFinite(number) ? number : 0;
  }
  return {
    title: form.title.trim(),
    description: description === '' ? null : description,
    status: form.status,
    priority: form.priority,
    dueDate: form.due === '' ? null : deadlineFromDay(form.due),
    projectId: form.project === NONE ? null : form.project,
    estimateHours,
    assigneeIds: formatAssigneeIds(form.assignees),
  };
}
