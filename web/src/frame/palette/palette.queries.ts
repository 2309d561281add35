// The palette's record searches, one per section that offers one, asked of the store as one
// watched statement: a keystroke costs one round trip and one render of the list, not one per
// section. It is watched only while the palette is open: `usePaletteSearch` is called by the body
// inside the dialog, which exists only while the dialog is open.

import { useMemo, useRef } from 'react';
import { useQuery } from '../../store/useQuery';
import { SECTION_BY_KEY } from '../sections';
import { RECORD_KINDS, searchStatement, type RecordKind, type SearchResults, type SearchRow } from './palette.logic';

/** Reads no table, so it is never re-run. */
const NO_RESULTS = { sql: 'SELECT NULL AS kind, NULL AS id, NULL AS label, NULL AS secondary WHERE 0', params: [] as string[] };

/** A kind's search statement for a pattern (null: no search), from its section. */
export function searchStatementOf(kind: RecordKind, pattern: string | null): { sql: string; params: string[] } {
  const search = SECTION_BY_KEY[kind].search;
  return search && pattern !== null ? searchStatement(search, pattern) : { sql: NO_RESULTS.sql, params: [] };
}

/** A row of the combined search: the found row and the index of its kind in RECORD_KINDS. */
export interface PaletteSearchRow extends SearchRow {
  kind: number;
}

/**
 * Every kind's search for a pattern as one statement: each kind's own statement (its ORDER BY
 * and LIMIT kept inside it) tagged with the kind's index, the kinds in RECORD_KINDS order.
 */
export function paletteSearchStatement(pattern: string | null): { sql: string; params: string[] } {
  if (pattern === null) return NO_RESULTS;
  const parts: string[] = [];
  const params: string[] = [];
  RECORD_KINDS.forEach((kind, index) => {
    const search = SECTION_BY_KEY[kind].search;
    if (!search) return;
    const one = searchStatement(search, pattern);
    parts.push(`SELECT ${index} AS kind, id, label, secondary FROM (${one.sql})`);
    params.push(...one.params);
  });
  return parts.length ? { sql: parts.join('\nUNION ALL\n'), params } : NO_RESULTS;
}

/** The combined rows split by kind, each kind's rows in the order its statement gave them. */
export function splitResults(rows: readonly PaletteSearchRow[]): SearchResults {
  const results: Partial<Record<RecordKind, SearchRow[]>> = {};
  for (const { kind, id, label, secondary } of rows) {
    const key = RECORD_KINDS[kind];
    if (key === undefined) continue;
    (results[key] ??= []).push({ id, label, secondary });
  }
  return results;
}

/**
 * The results of every search for one pattern. While a new pattern's answer is on its way the
 * previous pattern's results stay listed (none once the text got too short to search), so that a
 * keystroke redraws only the rows that change, once, instead of emptying the list and filling it
 * again a frame later.
 */
export function usePaletteSearch(pattern: string | null): SearchResults {
  const { sql, params } = paletteSearchStatement(pattern);
  const { data, isLoading } = useQuery<PaletteSearchRow>(sql, params);
  const results = useMemo(() => splitResults(data), [data]);
  const shown = useRef<SearchResults>({});
  if (pattern === null) shown.current = {};
  else if (!isLoading) shown.current = results;
  return shown.current;
}
