// The palette's record searches, one per section that offers one. They are watched only while
// the palette is open: `usePaletteSearch` is called by the body inside the dialog, which exists
// only while the dialog is open.

import { useMemo } from 'react';
import { useQuery } from '../../store/useQuery';
import { SECTION_BY_KEY } from '../sections';
import { RECORD_KINDS, searchStatement, type RecordKind, type SearchResults, type SearchRow } from './palette.logic';

/** Reads no table, so it is never re-run. */
const NO_RESULTS = { sql: 'SELECT NULL AS id, NULL AS label, NULL AS secondary WHERE 0', params: [] as string[] };

/** A kind's search statement for a pattern (null: no search), from its section. */
export function searchStatementOf(kind: RecordKind, pattern: string | null): { sql: string; params: string[] } {
  const search = SECTION_BY_KEY[kind].search;
  return search && pattern !== null ? searchStatement(search, pattern) : NO_RESULTS;
}

/** The results of every search for one pattern. */
export function usePaletteSearch(pattern: string | null): SearchResults {
  // RECORD_KINDS is fixed when the module loads, so the hooks run in the same order every time.
  const found = RECORD_KINDS.map((kind) => {
    const { sql, params } = searchStatementOf(kind, pattern);
    return useQuery<SearchRow>(sql, params).data;
  });
  return useMemo(
    () => Object.fromEntries(RECORD_KINDS.map((kind, index) => [kind, found[index]])) as SearchResults,
    found, // one dependency per kind, in a fixed order
  );
}
