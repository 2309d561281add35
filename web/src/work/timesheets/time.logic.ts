// Time tracking without the screen: durations and their texts, the task timer's arithmetic, the
// numbers typed into the panel and the dialogs, the report periods, and the texts of the
// timesheets. Everything here is a plain function of its arguments, so the tables of cases in the
// tests drive it directly.

import { formatWeekdayDayMonth } from '../../lib/days';
import type { CsvColumn } from '../../lib/csv';

// ---- durations -----------------------------------------------------------------------------------

const pad2 = (value: number): string => String(value).padStart(2, '0');

/** "1 ч 30 мин", or "45 мин" under an hour; seconds are dropped. */
export function formatDuration(seconds: number | null | undefined): string {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return hours > 0 ? `${hours} ч ${minutes} мин` : `${minutes} мин`;
}

/** A running timer's time: "1:02:03", or "02:03" under an hour. */
export function formatElapsed(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  return hours > 0 ? `${hours}:${pad2(minutes)}:${pad2(rest)}` : `${pad2(minutes)}:${pad2(rest)}`;
}

// ---- the task timer --------------------------------------------------------------------------------

/** Where a running timer keeps its start on this device. */
export const TIMER_KEY_PREFIX = 'velmora.timer.task.';

export function timerKey(taskId: string): string {
  return `${TIMER_KEY_PREFIX}${taskId}`;
}

/** The task id of a timer key, or null for any other key. */
export function taskIdOfTimerKey(key: string): string | null {
  return key.startsWith(TIMER_KEY_PREFIX) && key.length > TIMER_KEY_PREFIX.length ? key.slice(TIMER_KEY_PREFIX.length) : null;
}

/** The start a timer key holds, as an instant; a value that does not parse counts as no start. */
export function parseTimerStart(stored: string | null | undefined): Date | null {
  if (stored === null || stored === undefined || stored.trim() === '') return null;
  const instant = new Date(stored);
  return Number.isNaN(instant.getTime()) ? null : instant;
}

/** The seconds shown while a timer runs: whole seconds since the start, never below 0. */
export function elapsedSeconds(start: Date, now: Date): number {
  return Math.max(0, Math.floor((now.getTime() - start.getTime()) / 1000));
}

/** The seconds a stopped run records: rounded to the nearest second, never below 0 (0 records nothing). */
export function recordedSeconds(start: Date, end: Date): number {
  return Math.max(0, Math.round((end.getTime() - start.getTime()) / 1000));
}

// ---- fact against estimate -------------------------------------------------------------------------

export interface FactAgainstEstimate {
  /** "1.6ч / 1.5ч" */
  text: string;
  /** More time logged than estimated (compared unrounded). */
  over: boolean;
}

/** The caption's second half, or null when the task has no estimate. */
export function factAgainstEstimate(totalSeconds: number, estimateHours: number | null | undefined): FactAgainstEstimate | null {
  if (estimateHours === null || estimateHours === undefined || !Number.isFinite(estimateHours)) return null;
  const hours = totalSeconds / 3600;
  const fact = Math.round(hours * 10) / 10;
  return { text: `${fact}ч / ${estimateHours}ч`, over: hours > estimateHours };
}

// ---- typed numbers ---------------------------------------------------------------------------------

/** Minutes typed in the panel: rounded to whole minutes, and only a positive number counts. */
export function typedMinutes(text: string): number | null {
  const minutes = Math.round(Number(text));
  return Number.isFinite(minutes) && minutes > 0 ? minutes : null;
}

/** Minutes of the new-entry dialog: not blank, finite, and above 0 once rounded. */
export function newEntryMinutes(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const minutes = Math.round(value);
  return minutes > 0 ? minutes : null;
}

/** Minutes of the edit dialog: not blank, finite, and not negative once rounded (0 is allowed). */
export function editEntryMinutes(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const minutes = Math.round(value);
  // Math.round(-0.4) is -0, which stores as 0.
  return minutes < 0 ? null : minutes + 0;
}

/** The minutes an entry opens with in the edit dialog: its seconds to the nearest minute. */
export function minutesOfEntry(durationSeconds: number | null | undefined): number {
  return Math.round((Number(durationSeconds) || 0) / 60);
}

/** A description as stored: trimmed, NULL when empty. */
export function storedDescription(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// ---- periods ---------------------------------------------------------------------------------------

export type PeriodKey = '7' | '30' | 'all';

export const PERIODS: readonly { key: PeriodKey; label: string; days: number | null }[] = [
  { key: '7', label: '7 дней', days: 7 },
  { key: '30', label: '30 дней', days: 30 },
  { key: 'all', label: 'Всё', days: null },
];

const DAY_MS = 86_400_000;

/** The earliest entry time a period keeps, as ISO text; null keeps everything. A rolling window. */
export function periodCutoff(key: PeriodKey, now: Date): string | null {
  const days = PERIODS.find((period) => period.key === key)?.days ?? null;
  return days === null ? null : new Date(now.getTime() - days * DAY_MS).toISOString();
}

export type TimesheetMode = 'day' | 'project';

// ---- timesheet texts -------------------------------------------------------------------------------

/** The group of entries without an entry time. */
export const NO_DAY = '—';

/** "Пн, 14 Декабря" for a day group, "Без даты" for the entries without a time. */
export function dayHeading(day: string): string {
  if (day === NO_DAY) return 'Без даты';
  const text = formatWeekdayDayMonth(day);
  if (text === '') return day;
  return text.replace(/(^|\s)(\p{L})/gu, (_match, space: string, letter: string) => space + letter.toUpperCase());
}

/** A project's share of the period, in whole per cent; 0 when nothing was logged. */
export function sharePercent(seconds: number, total: number): number {
  return total > 0 ? Math.round((seconds / total) * 100) : 0;
}

export const NO_TASK = '— без задачи —';
export const NO_PROJECT = 'Без проекта';

export const CSV_COLUMNS: readonly CsvColumn[] = [
  { key: 'date', label: 'Дата' },
  { key: 'task', label: 'Задача' },
  { key: 'project', label: 'Проект' },
  { key: 'hours', label: 'Часы' },
  { key: 'description', label: 'Описание' },
];

export interface CsvEntry {
  entryTime: string | null;
  durationSeconds: number | null;
  taskTitle: string | null;
  projectName: string | null;
  description: string | null;
}

/** One CSV line of an entry: hours with two decimals and a decimal point. */
export function csvRow(entry: CsvEntry): Record<string, string> {
  const date = entry.entryTime ? entry.entryTime.slice(0, 10) : '';
  return {
    date: date === '' ? NO_DAY : date,
    task: entry.taskTitle ?? '',
    project: entry.projectName ?? '',
    hours: ((Number(entry.durationSeconds) || 0) / 3600).toFixed(2),
    description: entry.description ?? '',
  };
}

export function csvFileName(key: PeriodKey): string {
  return `timesheets-${key}.csv`;
}
