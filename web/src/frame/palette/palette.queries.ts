// The palette's record searches, one per section that offers one. They are watched only while
// the palette is open: `usePaletteSearch` is called by the body inside the dialog, which exists
// only while the dialog is open.

import { useMemo } from 'react';
import { useQuery } from '../../store/useQuery';
import { SECTION_BY_KEY } from '../sections';
import { RECORD_KINDS, type RecordKind, type SearchResults, type SearchRow } from './palette.logic';

/** Each searchable kind's SQL, from its section. */
export const SEARCH_SQL = Object.fromEntries(RECORD_KINDS.map((kind) => [kind, SECTION_BY_KEY[kind].search?.sql ?? ''])) as Record<
  RecordKind,
  string
>;

/** The pattern once for every "?" of a search. */
export function searchParams(kind: RecordKind, pattern: string): string[] {
  const count = (SEARCH_SQL[kind] ?? '').split('?').length - 1;
  return Array.from({ length: count }, () => pattern);
}

/** The results of every search for one pattern. */
export function usePaletteSearch(pattern: string): SearchResults {
  // RECORD_KINDS is fixed when the module loads, so the hooks run in the same order every time.
  const found = RECORD_KINDS.map((kind) => useQuery<SearchRow>(SEARCH_SQL[kind], searchParams(kind, pattern)).data);
  return useMemo(
    () => Object.fromEntries(RECORD_KINDS.map((kind, index) => [kind, found[index]])) as SearchResults,
    found, // one dependency per kind, in a fixed order
  );
}
