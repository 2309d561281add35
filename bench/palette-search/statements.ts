// The palette's record searches for a typed text, as the page runs them (kind order, index where
// it answers), with the tag each hit shows: bench/palette-search/run-window.mjs runs them on the
// app's own file to know what the palette must list for each keystroke.
import { RECORD_KINDS, searchPattern } from '../../web/src/frame/palette/palette.logic';
import { searchStatementOf } from '../../web/src/frame/palette/palette.queries';
import { SECTION_BY_KEY } from '../../web/src/frame/sections';

export function paletteStatements(text: string): { tag: string; sql: string; params: string[] }[] | null {
  const pattern = searchPattern(text);
  if (pattern === null) return null;
  return RECORD_KINDS.map((kind) => {
    const section = SECTION_BY_KEY[kind];
    return { tag: section.search?.tag ?? section.label, ...searchStatementOf(kind, pattern) };
  });
}
