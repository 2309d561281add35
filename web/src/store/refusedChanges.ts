// Local transactions the server refused for good. A final refusal (a 4xx other than 401, 408
// and 429: the server will answer the same however often it is asked) takes the transaction out
// of the upload queue into this list, so that the writes made after it still go; the local rows
// are put right by the server's state at the next checkpoint. The list lives in the workspace's
// own database file (velmora_refused, created by the native store) and keeps each entry until the
// user sends it again ("Повторить") or lets it go ("Удалить").

import { useEffect, useState } from 'react';
import type { CrudTransaction, Database } from './database';

/** Whether an answer of the write API will never change by asking again. */
export function isFinalRefusal(status: number): boolean {
  return status >= 400 && status < 500 && status !== 401 && status !== 408 && status !== 429;
}

export interface Refusal {
  status: number;
  /** The server's own words, if it gave any. */
  message: string;
  /** The 0-based index of the operation it names, if any. */
  opIndex: number | null;
}

/** Reads the write API's refusal ({ok: false, error, op}); a body that is not JSON still refuses. */
export async function readRefusal(response: Response): Promise<Refusal> {
  let message = '';
  let opIndex: number | null = null;
  try {
    const body: unknown = await response.json();
    if (body && typeof body === 'object') {
      const { error, op } = body as Record<string, unknown>;
      if (typeof error === 'string') message = error;
      if (typeof op === 'number' && Number.isInteger(op) && op >= 0) opIndex = op;
    }
  } catch {
    // no JSON body: the status alone says it
  }
  return { status: response.status, message, opIndex };
}

export type RefusedStore = Pick<Database, 'execute'>;

/**
 * Moves a transaction from the upload queue into the refused list. The copy is written first and
 * keyed by the transaction id, so a crash between the two steps leaves the transaction queued
 * and the next refusal of it replaces the same entry instead of adding a second.
 */
export async function moveToRefused(database: RefusedStore, transaction: CrudTransaction, refusal: Refusal): Promise<void> {
  const last = transaction.crud[transaction.crud.length - 1]?.clientId ?? 0;
  await database.execute(
    'INSERT OR REPLACE INTO velmora_refused (tx_id, refused_at, status, reason, op_index, op_count, ops)' +
      " SELECT ?, ?, ?, ?, ?, count(*), coalesce(json_group_array(json_object('op', op, 'table', tbl, 'id', row_id, 'data', json(data))), '[]')" +
      ' FROM (SELECT op, tbl, row_id, data FROM velmora_crud WHERE tx_id = ? AND id <= ? ORDER BY id)',
    [transaction.transactionId, Date.now(), refusal.status, refusal.message, refusal.opIndex, transaction.transactionId, last],
  );
  await transaction.complete();
  notifyRefusedChanged();
}

export interface RefusedChange {
  txId: number;
  refusedAt: number;
  status: number;
  reason: string;
  opIndex: number | null;
  opCount: number;
  /** The operation the server named (else the first one): what was refused. */
  op: string | null;
  table: string | null;
  rowId: string | null;
}

/** How many refused changes the settings card lists at most (the count says how many there are). */
export const REFUSED_LIST_LIMIT = 50;

export async function listRefused(database: Pick<Database, 'getAll'>, limit = REFUSED_LIST_LIMIT): Promise<RefusedChange[]> {
  return database.getAll<RefusedChange>(
    'SELECT tx_id AS txId, refused_at AS refusedAt, status, reason, op_index AS opIndex, op_count AS opCount,' +
      " json_extract(ops, '$[' || coalesce(op_index, 0) || '].op') AS op," +
      " json_extract(ops, '$[' || coalesce(op_index, 0) || '].table') AS \"table\"," +
      " json_extract(ops, '$[' || coalesce(op_index, 0) || '].id') AS rowId" +
      ' FROM velmora_refused ORDER BY refused_at DESC, tx_id DESC LIMIT ?',
    [limit],
  );
}

export async function countRefused(database: Pick<Database, 'getOptional'>): Promise<number> {
  const row = await database.getOptional<{ n: number }>('SELECT count(*) AS n FROM velmora_refused');
  return row?.n ?? 0;
}

/**
 * Puts a refused transaction back at the end of the upload queue as one new local transaction
 * (the same operations, in order) and takes it off the list, in one write.
 */
export async function retryRefused(database: Pick<Database, 'writeTransaction'>, txId: number): Promise<void> {
  await database.writeTransaction(async (tx) => {
    await tx.execute(
      'INSERT INTO velmora_crud (tx_id, op, tbl, row_id, data)' +
        " SELECT velmora_tx(), json_extract(o.value, '$.op'), json_extract(o.value, '$.table'), json_extract(o.value, '$.id')," +
        " json_extract(o.value, '$.data')" +
        ' FROM velmora_refused r, json_each(r.ops) o WHERE r.tx_id = ? ORDER BY o.key',
      [txId],
    );
    await tx.execute('DELETE FROM velmora_refused WHERE tx_id = ?', [txId]);
  });
  notifyRefusedChanged();
}

/** Lets a refused transaction go: the server's state of its rows stays. */
export async function dismissRefused(database: Pick<Database, 'execute'>, txId: number): Promise<void> {
  await database.execute('DELETE FROM velmora_refused WHERE tx_id = ?', [txId]);
  notifyRefusedChanged();
}

/** Empties the list: the local copy is rebuilt from the server, refused changes go with the rest. */
export async function clearRefused(database: Pick<Database, 'execute'>): Promise<void> {
  await database.execute('DELETE FROM velmora_refused');
  notifyRefusedChanged();
}

// The list is not one of the synced tables, so watched queries do not see it change: whoever
// changes it says so here.
const listeners = new Set<() => void>();

export function onRefusedChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function notifyRefusedChanged(): void {
  for (const listener of [...listeners]) listener();
}

/** The refused changes of a database (the newest first) and how many there are, kept current. */
export function useRefusedChanges(database: Database): { items: RefusedChange[]; count: number } {
  const [state, setState] = useState<{ items: RefusedChange[]; count: number }>({ items: [], count: 0 });
  useEffect(() => {
    let live = true;
    const load = () => {
      Promise.all([listRefused(database), countRefused(database)]).then(
        ([items, count]) => {
          if (live) setState({ items, count });
        },
        () => undefined,
      );
    };
    load();
    const stop = onRefusedChanged(load);
    return () => {
      live = false;
      stop();
    };
  }, [database]);
  return state;
}

/** Only the number of refused changes, for the header badge. */
export function useRefusedCount(database: Database): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    let live = true;
    const load = () => {
      countRefused(database).then(
        (n) => {
          if (live) setCount(n);
        },
        () => undefined,
      );
    };
    load();
    const stop = onRefusedChanged(load);
    return () => {
      live = false;
      stop();
    };
  }, [database]);
  return count;
}
