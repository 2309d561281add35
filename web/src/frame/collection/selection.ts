// The selection of a list: a set of row ids that survives filtering (bulk operations act on every
// selected id, shown or not), with the select-all checkbox working on the rows shown.

import { useCallback, useMemo, useState } from 'react';

/** The select-all checkbox is checked when something is shown and every shown row is selected. */
export function allSelected(visibleIds: readonly string[], selection: ReadonlySet<string>): boolean {
  return visibleIds.length > 0 && visibleIds.every((id) => selection.has(id));
}

/** The selection after the select-all checkbox: cleared when it was checked, else every shown row. */
export function toggleAll(visibleIds: readonly string[], selection: ReadonlySet<string>): Set<string> {
  return allSelected(visibleIds, selection) ? new Set() : new Set(visibleIds);
}

/** The selection with one id added when absent, removed when present. */
export function toggleOne(selection: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selection);
  if (!next.delete(id)) next.add(id);
  return next;
}

export interface Selection {
  selected: ReadonlySet<string>;
  toggle(id: string): void;
  /** The select-all checkbox over the ids shown now. */
  toggleAll(visibleIds: readonly string[]): void;
  clear(): void;
  /** The selected ids as a list, in the order they were selected. */
  ids(): string[];
}

/** Selection state whose functions never change, so memoised rows can hold them. */
export function useSelection(): Selection {
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback((id: string) => setSelected((current) => toggleOne(current, id)), []);
  const all = useCallback((visibleIds: readonly string[]) => setSelected((current) => toggleAll(visibleIds, current)), []);
  const clear = useCallback(() => setSelected((current) => (current.size === 0 ? current : new Set())), []);
  return useMemo(() => ({ selected, toggle, toggleAll: all, clear, ids: () => [...selected] }), [selected, toggle, all, clear]);
}
