// The palette's pure parts: the search pattern, the recent records of a workspace, and the list
// built from commands, recent records and search results.

import { readJsonPref, writePref } from '../../lib/prefs';
import type { SectionKey } from '../navigation';
import type { SectionSearch } from '../section';
import { SECTIONS } from '../sections';

/** A kind of record is the section that finds it. */
export type RecordKind = SectionKey;

/** The kinds of record the palette finds, in the order their results are listed. */
export const RECORD_KINDS: readonly RecordKind[] = SECTIONS.filter((section) => section.search)
  .sort((a, b) => (a.search?.rank ?? 0) - (b.search?.rank ?? 0))
  .map((section) => section.key);

export const isRecordKind = (value: unknown): value is RecordKind =>
  typeof value === 'string' && (RECORD_KINDS as readonly string[]).includes(value);

/** Fewer characters than this search no records. */
export const MIN_SEARCH_LENGTH = 2;
export const RECENTS_LIMIT = 8;

/**
 * The LIKE pattern of the record searches, or null for a query too short to search: the palette
 * then runs no record search at all (a scan of seven tables on every opening, and again on every
 * commit to them while it stays open). "%" and "_" typed by the user act as wildcards.
 */
export function searchPattern(query: string): string | null {
  const trimmed = query.trim();
  return trimmed.length >= MIN_SEARCH_LENGTH ? `%${trimmed}%` : null;
}

/**
 * Whether the store's search index answers a LIKE pattern: two characters or more between its
 * "%" and "%", with no "%" or "_" among them (velmora_search() in the store draws the same line).
 * Shorter texts and wildcards typed by the user are searched by LIKE alone.
 */
export function indexAnswers(pattern: string): boolean {
  if (pattern.length < 2 || !pattern.startsWith('%') || !pattern.endsWith('%')) return false;
  const inner = pattern.slice(1, -1);
  return !/[%_\0]/.test(inner) && [...inner].length >= 2;
}

/** The statement of a section's search for a pattern: through the index when it answers. */
export function searchStatement(search: SectionSearch, pattern: string): { sql: string; params: string[] } {
  const sql = search.indexed && indexAnswers(pattern) ? search.indexed : search.sql;
  return { sql, params: Array.from({ length: sql.split('?').length - 1 }, () => pattern) };
}

// ---- recent records --------------------------------------------------------------------------

export interface RecentRecord {
  /** A record kind; an unknown one (from another version) is kept but not listed. */
  type: string;
  id: string;
  label: string;
}

export const recentsKey = (workspaceId: string) => `velmora.recents.${workspaceId}`;

/** The recent records of a workspace, newest first; anything unreadable counts as none. */
export function readRecents(workspaceId: string | null | undefined): RecentRecord[] {
  if (!workspaceId) return [];
  const stored = readJsonPref(recentsKey(workspaceId));
  if (!Array.isArray(stored)) return [];
  const recents: RecentRecord[] = [];
  for (const entry of stored as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { type, id, label } = entry as Record<string, unknown>;
    if (typeof type !== 'string' || typeof id !== 'string') continue;
    recents.push({ type, id, label: typeof label === 'string' ? label : '' });
  }
  return recents.slice(0, RECENTS_LIMIT);
}

/** Puts a record first in its workspace's recent records, once, keeping the newest eight. */
export function recordRecent(workspaceId: string | null | undefined, record: RecentRecord): RecentRecord[] {
  if (!workspaceId) return [];
  const rest = readRecents(workspaceId).filter((entry) => !(entry.type === record.type && entry.id === record.id));
  const next = [record, ...rest].slice(0, RECENTS_LIMIT);
  writePref(recentsKey(workspaceId), JSON.stringify(next));
  return next;
}

// ---- the list ----------------------------------------------------------------------------------

export interface PaletteCommand {
  id: string;
  label: string;
  keywords: string;
}

export interface SearchRow {
  id: string;
  label: string | null;
  secondary: string | null;
}

export type SearchResults = Partial<Record<RecordKind, readonly SearchRow[]>>;

export type PaletteEntry<C extends PaletteCommand = PaletteCommand> =
  | { kind: 'command'; key: string; command: C }
  | { kind: 'record'; key: string; type: RecordKind; id: string; label: string; secondary: string | null }
  | { kind: 'recent'; key: string; type: RecordKind; id: string; label: string };

export function commandMatches(command: PaletteCommand, query: string): boolean {
  const needle = query.trim().toLowerCase();
  return needle === '' || command.label.toLowerCase().includes(needle) || command.keywords.toLowerCase().includes(needle);
}

/**
 * With an empty query: the recent records, then every command. Otherwise the matching commands,
 * then the found records kind by kind (only once the query is long enough, so that results of
 * an earlier, longer query never show for a short one).
 */
export function paletteEntries<C extends PaletteCommand>(
  query: string,
  commands: readonly C[],
  recents: readonly RecentRecord[],
  results: SearchResults,
): PaletteEntry<C>[] {
  const trimmed = query.trim();
  if (trimmed === '') {
    const recentEntries: PaletteEntry<C>[] = [];
    for (const { type, id, label } of recents) {
      if (isRecordKind(type)) recentEntries.push({ kind: 'recent', key: `recent:${type}:${id}`, type, id, label });
    }
    return [...recentEntries, ...commands.map((command): PaletteEntry<C> => ({ kind: 'command', key: `command:${command.id}`, command }))];
  }
  const entries: PaletteEntry<C>[] = commands
    .filter((command) => commandMatches(command, trimmed))
    .map((command) => ({ kind: 'command', key: `command:${command.id}`, command }));
  if (trimmed.length < MIN_SEARCH_LENGTH) return entries;
  for (const type of RECORD_KINDS) {
    for (const row of results[type] ?? []) {
      entries.push({
        kind: 'record',
        key: `record:${type}:${row.id}`,
        type,
        id: row.id,
        label: row.label === null || row.label === '' ? '—' : row.label,
        secondary: row.secondary === '' ? null : row.secondary,
      });
    }
  }
  return entries;
}

export function emptyListText(query: string): string {
  return query.trim().length >= MIN_SEARCH_LENGTH ? 'Ничего не найдено.' : 'Введите минимум 2 символа для поиска записей.';
}

/** The selection after a move, kept within the list. */
export function moveSelection(selected: number, delta: 1 | -1, length: number): number {
  if (length === 0) return 0;
  return Math.max(0, Math.min(length - 1, selected + delta));
}
