// A watched query that may be switched off: while its SQL is null nothing is asked of the store,
// and it reads as an empty, settled result. A query that stands in for "nothing" (…WHERE 0) still
// crosses to the store and back, and its answer draws its component once more; a section's first
// render asked for several of them next to its real reads.

import { useMemo, useSyncExternalStore } from 'react';
import type { SqlValue } from '../../store/database';
import { useDatabase } from '../../store/databaseContext';
import type { QueryState } from '../../store/useQuery';

const IDLE: QueryState<never> = { data: [], isLoading: false };
const idleStore = {
  subscribe: () => () => undefined,
  getSnapshot: () => IDLE,
};

/** `useQuery` of `sql`, or no query at all while `sql` is null (empty rows, not loading). */
export function useQueryWhen<T>(sql: string | null, params: readonly SqlValue[] = []): QueryState<T> {
  const database = useDatabase();
  // Callers pass a fresh array each render; the text of the parameters is what identifies them.
  const paramsKey = sql === null ? '' : JSON.stringify(params);
  const store = useMemo(() => {
    if (sql === null) return idleStore as { subscribe: (onChange: () => void) => () => void; getSnapshot: () => QueryState<T> };
    const bound = JSON.parse(paramsKey) as SqlValue[];
    // Asked while rendering, taken over by the subscription (see useQuery).
    database.prefetch?.(sql, bound);
    let state: QueryState<T> = database.peek?.<T>(sql, bound) ?? { data: [], isLoading: true };
    return {
      subscribe: (onChange: () => void) =>
        database.watch<T>(sql, bound, (next) => {
          state = next;
          onChange();
        }),
      getSnapshot: () => state,
    };
  }, [database, sql, paramsKey]);
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}
