// A watched query as a hook: rows and a loading flag, re-run when a table it reads changes.

import { useMemo, useSyncExternalStore } from 'react';

import type { Database, Row, SqlValue, WatchState } from './database';
import { useDatabase } from './databaseContext';

export interface QueryState<T> {
  /** Empty while loading; the same array object for as long as the rows stay equal. */
  data: T[];
  isLoading: boolean;
  error?: Error;
}

interface QueryStore<T> {
  subscribe(onChange: () => void): () => void;
  getSnapshot(): QueryState<T>;
}

function queryStore<T>(database: Database, sql: string, params: SqlValue[]): QueryStore<T> {
  // Made while the component renders; it subscribes once committed. The store starts on the read
  // now rather than after the whole view has rendered and committed.
  database.prefetch?.(sql, params);
  // A read started earlier (at the page's start) may have its result already: drawn at once.
  let state: QueryState<T> = database.peek?.<T>(sql, params) ?? { data: [], isLoading: true };
  return {
    subscribe(onChange) {
      return database.watch<T>(sql, params, (next: WatchState<T>) => {
        state = next;
        onChange();
      });
    },
    getSnapshot: () => state,
  };
}

export function useQuery<T = Row>(sql: string, params: readonly SqlValue[] = []): QueryState<T> {
  const database = useDatabase();
  // Callers pass a fresh array each render; the text of the parameters is what identifies them.
  const paramsKey = JSON.stringify(params);
  const store = useMemo(
    () => queryStore<T>(database, sql, JSON.parse(paramsKey) as SqlValue[]),
    [database, sql, paramsKey],
  );
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}
