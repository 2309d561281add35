// Optimistic overrides: a change written but not yet back from the watched query. Re-reading a
// large table takes a moment; until it has, the view shows the change it asked for, the way the
// query will return it. Each override ends by itself once the query shows the row settled, or
// is dropped when its write fails.

import { useCallback, useEffect, useMemo, useState } from 'react';

/** Pending values by row id, oldest first (a new value for an id moves it last). */
export type Overrides<V> = ReadonlyMap<string, V>;

export interface OverrideRules<R, V> {
  /** The row as the query will give it once the change is written. */
  apply: (row: R, value: V) => R;
  /** Whether the query's row already shows the change. */
  settled: (row: R, value: V) => boolean;
  /**
   * The write also moves the row to the top of the query's order (it sorts by last change), so
   * the overridden rows come first, newest first.
   */
  moveToTop?: boolean;
}

/** The rows with every pending value applied. */
export function withOverrides<R extends { id: string }, V>(rows: readonly R[], overrides: Overrides<V>, rules: OverrideRules<R, V>): readonly R[] {
  if (overrides.size === 0) return rows;
  if (!rules.moveToTop) return rows.map((row) => (overrides.has(row.id) ? rules.apply(row, overrides.get(row.id) as V) : row));
  const moved: R[] = [];
  const rest: R[] = [];
  for (const row of rows) {
    if (!overrides.has(row.id)) rest.push(row);
    else {
      const value = overrides.get(row.id) as V;
      moved.push(rules.settled(row, value) ? row : rules.apply(row, value));
    }
  }
  const order = [...overrides.keys()].reverse();
  moved.sort((a, b) => order.indexOf(a.id) - order.indexOf(b.id));
  return [...moved, ...rest];
}

/** The overrides still waiting: those whose row the query has but does not yet show settled. */
export function pendingOverrides<R extends { id: string }, V>(rows: readonly R[], overrides: Overrides<V>, settled: (row: R, value: V) => boolean): Overrides<V> {
  if (overrides.size === 0) return overrides;
  const next = new Map<string, V>();
  for (const row of rows) {
    if (!overrides.has(row.id)) continue;
    const value = overrides.get(row.id) as V;
    if (!settled(row, value)) next.set(row.id, value);
  }
  // Kept in the order of the overrides, not of the rows.
  const ordered = new Map<string, V>();
  for (const [id, value] of overrides) if (next.has(id)) ordered.set(id, value);
  return ordered.size === overrides.size ? overrides : ordered;
}

export interface OptimisticRows<R, V> {
  rows: readonly R[];
  /** Shows `value` for the row at once (call it before the write). */
  set(id: string, value: V): void;
  /** Takes the override back if it still is `value` (call it when the write failed). */
  drop(id: string, value: V): void;
}

/**
 * The query's rows with pending changes applied. `rules` must keep its identity (define it
 * outside the component); `set` and `drop` never change.
 */
export function useOptimisticRows<R extends { id: string }, V>(queried: readonly R[], rules: OverrideRules<R, V>): OptimisticRows<R, V> {
  const [overrides, setOverrides] = useState<Overrides<V>>(() => new Map());
  useEffect(() => setOverrides((current) => pendingOverrides(queried, current, rules.settled)), [queried, rules]);
  const rows = useMemo(() => withOverrides(queried, overrides, rules), [queried, overrides, rules]);
  const set = useCallback(
    (id: string, value: V) =>
      setOverrides((current) => {
        const next = new Map(current);
        next.delete(id); // re-inserted last: the newest change
        next.set(id, value);
        return next;
      }),
    [],
  );
  const drop = useCallback(
    (id: string, value: V) =>
      setOverrides((current) => {
        if (!current.has(id) || !Object.is(current.get(id), value)) return current;
        const next = new Map(current);
        next.delete(id);
        return next;
      }),
    [],
  );
  return { rows, set, drop };
}
