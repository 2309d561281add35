// The palette's record searches for a typed text, as the page runs them (kind order, index where
// it answers), with the tag each hit shows; with `likeOnly`, each section's LIKE over its table
// alone (no index, no first rows in order), which must find the same rows in the same order:
// bench/palette-search/run-window.mjs runs those on the app's own file to know what the palette
// must list for each keystroke.
import { RECORD_KINDS, searchPattern, searchStatement } from '../../web/src/frame/palette/palette.logic';
import { searchStatementOf } from '../../web/src/frame/palette/palette.queries';
import { SECTION_BY_KEY } from '../../web/src/frame/sections';

export function paletteStatements(text: string, likeOnly = false): { tag: string; sql: string; params: string[] }[] | null {
  const pattern = searchPattern(text);
  if (pattern === null) return null;
  return RECORD_KINDS.map((kind) => {
    const section = SECTION_BY_KEY[kind];
    const search = section.search;
    const statement = likeOnly && search ? searchStatement({ ...search, indexed: undefined }, pattern) : searchStatementOf(kind, pattern);
    return { tag: search?.tag ?? section.label, ...statement };
  });
}
