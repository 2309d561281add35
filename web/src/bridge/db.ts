// Page side of the native "db" facility: the message types, and the transport that carries them.
// The shell transport goes through the bridge; tests swap in a transport that drives store-host.
//
// Values: null, numbers and strings. Integers beyond ±(2^53 - 1) arrive as decimal strings, so
// no digit is lost silently. Parameters bind to "?" placeholders only, in order.

import { invoke } from './invoke';
import { onEvent } from './events';

export type SqlValue = string | number | null;

/** The schema handed over at open (schema/tables.json). */
export type ColumnType = 'text' | 'integer' | 'real';
export interface SchemaColumn {
  name: string;
  type: ColumnType;
}
export interface SchemaIndex {
  name: string;
  columns: string[];
}
export interface SchemaTable {
  name: string;
  columns: SchemaColumn[];
  indexes: SchemaIndex[];
}
export interface Schema {
  tables: SchemaTable[];
}

/** Result of every statement: rows as arrays in column order, and the visible tables it read. */
export interface QueryResultMessage {
  columns: string[];
  rows: SqlValue[][];
  rowsAffected: number;
  tables: string[];
  /** Watched reads: the generation the caller holds after this reply. */
  generation?: number;
  /**
   * Watched reads answered against the generation the caller held: runs of rows it already has,
   * as [new index, old index, length, …]; `rows` then fills the other places in order, and
   * `count` is the number of rows.
   */
  reuse?: number[];
  count?: number;
  /**
   * Watched reads: the columns read of each visible table (an empty list: only which rows there
   * are, as COUNT(*)); absent when the statement reads tables the page does not see.
   */
  reads?: Record<string, string[]>;
}

/** A read of a watched query: its key, and the generation of its result the caller holds. */
export interface WatchedStatement extends Statement {
  watch: string;
  base?: number;
}

export type CrudOp = 'PUT' | 'PATCH' | 'DELETE';

export interface CrudEntryMessage {
  clientId: number;
  transactionId: number;
  op: CrudOp;
  table: string;
  id: string;
  /** Written columns for PUT and PATCH (a column set to NULL is null); absent for DELETE. */
  opData?: Record<string, SqlValue>;
}

export interface CrudTransactionMessage {
  transactionId: number;
  crud: CrudEntryMessage[];
}

interface Statement {
  db: string;
  sql: string;
  params: SqlValue[];
}

/** The sync client's status as the native side pushes it (db.status) and answers it (status). */
export interface SyncStatusMessage {
  connected: boolean;
  connecting: boolean;
  hasSynced: boolean;
  /** Milliseconds since the epoch of the last applied full checkpoint. */
  lastSyncedAt: number | null;
  dataFlowStatus: {
    uploading: boolean;
    downloading: boolean;
    downloadError: string | null;
    uploadError: string | null;
  };
  /** Operations received against the checkpoint's counts, while a checkpoint downloads. */
  downloadProgress: { downloadedOperations: number; totalOperations: number } | null;
}

export interface SyncConnectOptions {
  retryDelayMs?: number;
  crudUploadThrottleMs?: number;
}

export type CredentialsAnswer =
  | { db: string; request: number; endpoint: string; token: string }
  | { db: string; request: number; error: string };

/** Every operation of the facility: its arguments and its result. */
export interface DbOps {
  open: { args: { name: string; schema: Schema }; result: { db: string } };
  execute: { args: Statement; result: QueryResultMessage };
  getAll: { args: Statement | WatchedStatement; result: QueryResultMessage };
  getOptional: { args: Statement; result: QueryResultMessage };
  begin: { args: { db: string }; result: { tx: number } };
  txExecute: { args: Statement & { tx: number; maxRows?: number }; result: QueryResultMessage };
  commit: { args: { db: string; tx: number }; result: null };
  rollback: { args: { db: string; tx: number }; result: null };
  getNextCrudTransaction: { args: { db: string }; result: CrudTransactionMessage | null };
  complete: { args: { db: string; transactionId: number; lastClientId: number }; result: { removed: number } };
  getUploadQueueStats: { args: { db: string }; result: { count: number } };
  /** A watched query is no longer watched: the store forgets its remembered result. */
  unwatch: { args: { db: string; watch: string }; result: null };
  connect: { args: { db: string; params?: Record<string, SqlValue>; options?: SyncConnectOptions }; result: null };
  disconnect: { args: { db: string }; result: null };
  disconnectAndClear: { args: { db: string }; result: null };
  status: { args: { db: string }; result: SyncStatusMessage };
  /** The page's answer to db.credentialsNeeded: its connector's credentials, or why there are none. */
  credentials: { args: CredentialsAnswer; result: null };
  /** The page's answer to db.uploadNeeded: its connector's uploadData returned, or failed. */
  uploadDone: { args: { db: string; request: number; error?: string }; result: null };
}
export type DbOp = keyof DbOps;

export interface TablesChangedEvent {
  db: string;
  tables: string[];
  /**
   * For tables whose rows the page's writes only updated: the columns they set. A changed table
   * not named here may have changed in any way (rows added or removed, synced data).
   */
  columns?: Record<string, string[]>;
}

/** Native requests to the page's sync connector, and status changes. */
export type SyncEvent =
  | { kind: 'credentialsNeeded'; db: string; request: number }
  | { kind: 'uploadNeeded'; db: string; request: number }
  | { kind: 'status'; db: string; status: SyncStatusMessage };

export interface DbTransport {
  call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']): Promise<DbOps[Op]['result']>;
  /** Subscribes to db.tablesChanged; returns the unsubscribe function. */
  onTablesChanged(handler: (event: TablesChangedEvent) => void): () => void;
  /** Subscribes to the sync events; a transport without it has no sync client behind it. */
  onSyncEvent?(handler: (event: SyncEvent) => void): () => void;
}

interface SyncRequestPayload {
  db: string;
  request: number;
}

/** The transport of the app: the shell's bridge. */
export const shellTransport: DbTransport = {
  call: (op, args) => invoke('db', op, args),
  onTablesChanged: (handler) => onEvent<TablesChangedEvent>('db.tablesChanged', handler),
  onSyncEvent: (handler) => {
    const stops = [
      onEvent<SyncRequestPayload>('db.credentialsNeeded', (p) => handler({ kind: 'credentialsNeeded', ...p })),
      onEvent<SyncRequestPayload>('db.uploadNeeded', (p) => handler({ kind: 'uploadNeeded', ...p })),
      onEvent<{ db: string; status: SyncStatusMessage }>('db.status', (p) => handler({ kind: 'status', ...p })),
    ];
    return () => stops.forEach((stop) => stop());
  },
};
