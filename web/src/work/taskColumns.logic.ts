// The task board's columns: a per-device preference (label, dot colour, order, hidden, WIP limit
// for each of the four statuses). What is stored is read field by field with defaults, so a
// damaged or hand-edited value never breaks the board.

import { readJsonPref, writePref } from '../lib/prefs';
import { TASK_STATUSES, isTaskStatus, statusLabel, type TaskStatus } from './tasks.logic';

export const COLUMNS_KEY = 'velmora.tasks.columns';

export interface TaskColumn {
  code: TaskStatus;
  label: string;
  color: string;
  hidden: boolean;
  /** WIP limit, an integer of at least 1, or null for none. */
  limit: number | null;
}

const DEFAULT_COLORS: Record<TaskStatus, string> = {
  TODO: '#94a3b8',
  IN_PROGRESS: '#3b82f6',
  IN_REVIEW: '#f59e0b',
  DONE: '#10b981',
};

function defaultColumn(code: TaskStatus): TaskColumn {
  return { code, label: statusLabel(code), color: DEFAULT_COLORS[code], hidden: false, limit: null };
}

export function defaultTaskColumns(): TaskColumn[] {
  return TASK_STATUSES.map((status) => defaultColumn(status.code));
}

const COLOR = /^#[0-9a-fA-F]{6}$/;

/** A label as kept: as typed when it has a non-blank character, else the status's default label. */
export function columnLabel(label: unknown, code: TaskStatus): string {
  return typeof label === 'string' && label.trim() !== '' ? label : statusLabel(code);
}

/** A stored limit: the integer part of a finite number of at least 1, else no limit. */
export function storedLimit(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 ? Math.trunc(value) : null;
}

/** The limit field's text read as a base-10 integer; empty, 0 and negatives mean no limit. */
export function limitFromText(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value >= 1 ? value : null;
}

/** Exactly one valid column per status, stored order first, missing statuses appended. */
export function normalizeTaskColumns(stored: unknown): TaskColumn[] {
  if (!Array.isArray(stored)) return defaultTaskColumns();
  const columns: TaskColumn[] = [];
  const seen = new Set<TaskStatus>();
  for (const element of stored as unknown[]) {
    if (typeof element !== 'object' || element === null || Array.isArray(element)) continue;
    const entry = element as Record<string, unknown>;
    const code = entry.code === undefined || entry.code === null ? '' : String(entry.code);
    if (!isTaskStatus(code) || seen.has(code)) continue;
    seen.add(code);
    columns.push({
      code,
      label: columnLabel(entry.label, code),
      color: typeof entry.color === 'string' && COLOR.test(entry.color) ? entry.color : DEFAULT_COLORS[code],
      hidden: entry.hidden === true,
      limit: storedLimit(entry.limit),
    });
  }
  for (const status of TASK_STATUSES) if (!seen.has(status.code)) columns.push(defaultColumn(status.code));
  return columns;
}

export function loadTaskColumns(): TaskColumn[] {
  return normalizeTaskColumns(readJsonPref(COLUMNS_KEY));
}

/** Stores the columns with blank labels replaced by the defaults, and returns what was stored. */
export function saveTaskColumns(columns: readonly TaskColumn[]): TaskColumn[] {
  const kept = columns.map((column) => ({ ...column, label: columnLabel(column.label, column.code) }));
  writePref(COLUMNS_KEY, JSON.stringify(kept));
  return kept;
}

/** The column's label for a status; outside the columns, the default label, else the code. */
export function labelFromColumns(columns: readonly TaskColumn[], code: string): string {
  return columns.find((column) => column.code === code)?.label ?? statusLabel(code);
}

/** The columns with the one at `index` swapped with its neighbour (`delta` −1 or +1). */
export function moveColumn<T>(columns: readonly T[], index: number, delta: -1 | 1): T[] {
  const target = index + delta;
  if (index < 0 || index >= columns.length || target < 0 || target >= columns.length) return [...columns];
  const next = [...columns];
  [next[index], next[target]] = [next[target], next[index]];
  return next;
}
