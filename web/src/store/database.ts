// The local database as the views see it: the operations of the replication client, over the
// native store. One object per database file; its operations wait until the file is open.
//
// Writes are serialised by the native side: a write (execute, writeTransaction, complete) that
// arrives while a write transaction is open waits for it. So never call `db.execute` inside a
// `writeTransaction` callback — use the `tx` it receives. Such a call would wait for itself for
// ever; `execute` refuses it at once instead (see TransactionOpenError).

import {
  shellTransport,
  type CrudOp,
  type DbTransport,
  type QueryResultMessage,
  type Schema,
  type SqlValue,
  type CredentialsAnswer,
  type SyncConnectOptions,
  type SyncEvent,
  type SyncStatusMessage,
} from '../bridge/db';

export type { CrudOp, Schema, SqlValue, SyncConnectOptions } from '../bridge/db';

export type Row = Record<string, SqlValue>;

export interface ExecuteResult<T = Row> {
  /** Rows a statement returns (SELECT, RETURNING), else empty. */
  rows: T[];
  rowsAffected: number;
}

export interface Transaction {
  execute<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<ExecuteResult<T>>;
  getAll<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<T[]>;
  getOptional<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<T | null>;
}

export interface CrudEntry {
  clientId: number;
  transactionId: number;
  op: CrudOp;
  table: string;
  id: string;
  opData?: Record<string, SqlValue>;
}

export interface CrudTransaction {
  transactionId: number;
  crud: CrudEntry[];
  /** Removes exactly these entries from the upload queue. */
  complete(): Promise<void>;
}

export interface UploadQueueStats {
  count: number;
}

export interface SyncStatus {
  connected: boolean;
  hasSynced: boolean;
  dataFlowStatus: { uploading: boolean; downloading?: boolean; downloadError?: string | null; uploadError?: string | null };
  connecting?: boolean;
  /** When a full download last reached the tables; kept across restarts. */
  lastSyncedAt?: Date | null;
  /** While a checkpoint downloads: operations received of those it announced. */
  downloadProgress?: { downloadedOperations: number; totalOperations: number } | null;
}

export interface SyncCredentialsLike {
  endpoint: string;
  token: string;
}

export interface SyncConnectorLike {
  fetchCredentials(): Promise<SyncCredentialsLike | null>;
  uploadData(database: Database): Promise<void>;
}

/** What the sync client adds to a database; attached with `Database.attachSync`. */
export interface SyncBinding {
  /** `options` tune the retry delay and upload throttle (tests); the defaults suit the app. */
  connect(connector: SyncConnectorLike, options?: SyncConnectOptions): Promise<void>;
  disconnect(): Promise<void>;
  disconnectAndClear(): Promise<void>;
  readonly currentStatus: SyncStatus;
  onStatusChange(listener: (status: SyncStatus) => void): () => void;
}

export interface WatchState<T> {
  /** Empty until the first result. */
  data: T[];
  isLoading: boolean;
  error?: Error;
}

export interface Database {
  readonly name: string;
  execute<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<ExecuteResult<T>>;
  getAll<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<T[]>;
  getOptional<T = Row>(sql: string, params?: readonly SqlValue[]): Promise<T | null>;
  writeTransaction<R>(callback: (tx: Transaction) => Promise<R>): Promise<R>;
  getNextCrudTransaction(): Promise<CrudTransaction | null>;
  getUploadQueueStats(): Promise<UploadQueueStats>;
  /**
   * Runs the query now and again whenever a table it reads changes (a local write or synced
   * data): at once after a quiet frame, then at most once per animation frame. The listener
   * hears only results that differ from the last one.
   */
  watch<T = Row>(sql: string, params: readonly SqlValue[], listener: (state: WatchState<T>) => void): () => void;
  /**
   * Starts the read that a `watch` of the same statement and parameters is about to ask for (a
   * view rendering now, watching once it is committed), so the store works on it meanwhile. That
   * watch takes it over, with its result if it has come; unclaimed, it is dropped after a moment.
   */
  prefetch?(sql: string, params: readonly SqlValue[], holdMs?: number): void;
  /**
   * The result of a prefetched read no watch has taken over yet, when it has come: a view can
   * draw it in its first render instead of drawing an empty frame first. Null otherwise.
   */
  peek?<T = Row>(sql: string, params: readonly SqlValue[]): WatchState<T> | null;
  /** The statements the watches read now (prefetched reads nobody has taken over left out). */
  watchedReads?(): WatchedRead[];
  /** Hears every watch started or stopped; returns the unsubscribe function. */
  onWatchesChanged?(listener: () => void): () => void;
  connect(connector: SyncConnectorLike, options?: SyncConnectOptions): Promise<void>;
  disconnect(): Promise<void>;
  disconnectAndClear(): Promise<void>;
  readonly currentStatus: SyncStatus;
  onStatusChange(listener: (status: SyncStatus) => void): () => void;
  attachSync(binding: SyncBinding): void;
}

/** A watched statement and its parameters. */
export interface WatchedRead {
  sql: string;
  params: SqlValue[];
}

export class SyncNotAvailableError extends Error {
  constructor(operation: string) {
    super(`${operation}: синхронизация пока недоступна (sync is not available yet)`);
    this.name = 'SyncNotAvailableError';
  }
}

export const INITIAL_SYNC_STATUS: SyncStatus = {
  connected: false,
  hasSynced: false,
  dataFlowStatus: { uploading: false, downloading: false, downloadError: null, uploadError: null },
  connecting: false,
  lastSyncedAt: null,
  downloadProgress: null,
};

export function syncStatusFrom(message: SyncStatusMessage): SyncStatus {
  return {
    connected: message.connected,
    hasSynced: message.hasSynced,
    dataFlowStatus: { ...message.dataFlowStatus },
    connecting: message.connecting,
    lastSyncedAt: message.lastSyncedAt === null ? null : new Date(message.lastSyncedAt),
    downloadProgress: message.downloadProgress,
  };
}

function randomKey(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The native sync client of one database, as the page sees it. The native side streams and
 * applies on its own thread; whenever it needs the connector it sends an event, and this binding
 * answers with the connector's result: credentials for db.credentialsNeeded, one uploadData call
 * for db.uploadNeeded.
 */
export class NativeSyncBinding implements SyncBinding {
  private connector: SyncConnectorLike | null = null;
  private status: SyncStatus = INITIAL_SYNC_STATUS;
  private readonly listeners = new Set<(status: SyncStatus) => void>();

  constructor(
    private readonly database: Database,
    private readonly transport: DbTransport,
    subscribe: (handler: (event: SyncEvent) => void) => () => void,
    private readonly ready: Promise<void>,
  ) {
    subscribe((event) => {
      if (event.db === database.name) this.handle(event);
    });
    // hasSynced and lastSyncedAt are known before any connect: they live in the file.
    void ready
      .then(() => transport.call('status', { db: database.name }))
      .then((message) => this.update(syncStatusFrom(message)))
      .catch(() => undefined);
  }

  get currentStatus(): SyncStatus {
    return this.status;
  }

  onStatusChange(listener: (status: SyncStatus) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  async connect(connector: SyncConnectorLike, options?: SyncConnectOptions): Promise<void> {
    await this.ready;
    this.connector = connector;
    await this.transport.call('connect', options ? { db: this.database.name, options } : { db: this.database.name });
  }

  async disconnect(): Promise<void> {
    await this.ready;
    await this.transport.call('disconnect', { db: this.database.name });
    this.connector = null;
  }

  async disconnectAndClear(): Promise<void> {
    await this.ready;
    await this.transport.call('disconnectAndClear', { db: this.database.name });
    this.connector = null;
  }

  private update(status: SyncStatus): void {
    this.status = status;
    for (const listener of this.listeners) {
      try {
        listener(status);
      } catch (error) {
        console.error('[sync] status listener failed', error);
      }
    }
  }

  private handle(event: SyncEvent): void {
    if (event.kind === 'status') this.update(syncStatusFrom(event.status));
    else if (event.kind === 'credentialsNeeded') void this.answerCredentials(event.request);
    else void this.answerUpload(event.request);
  }

  private async answerCredentials(request: number): Promise<void> {
    const db = this.database.name;
    const connector = this.connector;
    let answer: CredentialsAnswer;
    try {
      if (!connector) throw new Error('not connected');
      const credentials = await connector.fetchCredentials();
      answer = credentials?.token
        ? { db, request, endpoint: credentials.endpoint, token: credentials.token }
        : { db, request, error: 'Not signed in' };
    } catch (error) {
      answer = { db, request, error: messageOf(error) };
    }
    await this.transport.call('credentials', answer).catch(() => undefined);
  }

  private async answerUpload(request: number): Promise<void> {
    const db = this.database.name;
    const connector = this.connector;
    let error: string | undefined;
    try {
      if (!connector) throw new Error('not connected');
      await connector.uploadData(this.database);
    } catch (failure) {
      error = messageOf(failure);
    }
    await this.transport.call('uploadDone', error === undefined ? { db, request } : { db, request, error }).catch(() => undefined);
  }
}

/** Rows from their columnar form on the wire. */
export function toRows<T>(message: QueryResultMessage): T[] {
  const { columns, rows } = message;
  const out = new Array<T>(rows.length);
  for (let r = 0; r < rows.length; r++) {
    const values = rows[r];
    const row: Row = {};
    for (let c = 0; c < columns.length; c++) row[columns[c]] = values[c];
    out[r] = row as T;
  }
  return out;
}

/**
 * The rows of a watched read answered against rows the caller holds (see QueryResultMessage):
 * the held row objects where the reply reuses them, new ones elsewhere. Null when the reply does
 * not fit what is held.
 */
export function rebuildRows<T>(message: QueryResultMessage, held: readonly T[]): T[] | null {
  const count = message.count ?? 0;
  const reuse = message.reuse ?? [];
  const out = new Array<T>(count);
  const filled = new Uint8Array(count);
  for (let k = 0; k + 2 < reuse.length; k += 3) {
    const to = reuse[k];
    const from = reuse[k + 1];
    const length = reuse[k + 2];
    if (to + length > count || from + length > held.length) return null;
    for (let n = 0; n < length; n++) {
      out[to + n] = held[from + n];
      filled[to + n] = 1;
    }
  }
  const fresh = toRows<T>(message);
  let next = 0;
  for (let i = 0; i < count; i++) {
    if (filled[i]) continue;
    if (next >= fresh.length) return null;
    out[i] = fresh[next++];
  }
  return next === fresh.length ? out : null;
}

/** Same rows, same columns, same values (rows of one query share their columns). */
export function sameRows(a: readonly object[], b: readonly object[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    const x = a[i] as Row;
    const y = b[i] as Row;
    const keys = Object.keys(x);
    if (keys.length !== Object.keys(y).length) return false;
    for (const key of keys) if (x[key] !== y[key]) return false;
  }
  return true;
}

export type FrameScheduler = (callback: () => void) => void;

/**
 * Benchmarks set `globalThis.__velmoraWatchTrace` to hear each step of the watched queries:
 * "changed" (a commit's event arrived), "ask" (a re-run sent), "answer" (its reply parsed),
 * "deliver" (a changed result handed to the listener). Unset, it costs a property read.
 */
type WatchTrace = (step: 'changed' | 'ask' | 'answer' | 'deliver', sql: string) => void;
function watchTrace(): WatchTrace | undefined {
  return (globalThis as { __velmoraWatchTrace?: WatchTrace }).__velmoraWatchTrace;
}

/** How long a prefetched read waits for the watch that takes it over before it is dropped. */
export const PREFETCH_HOLD_MS = 2000;

const watchKey = (sql: string, params: readonly SqlValue[]) => `${JSON.stringify(params)} ${sql}`;

const nextFrame: FrameScheduler = (callback) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => callback());
  else setTimeout(callback, 0);
};

interface Watcher {
  sql: string;
  params: SqlValue[];
  tables: Set<string> | null; // unknown until the first result
  /** The columns it reads of each table, when known (see QueryResultMessage.reads). */
  reads: Map<string, Set<string>> | null;
  running: boolean;
  dirty: boolean;
  closed: boolean;
  /** Names this watcher's remembered result on the native side; `generation` is the one held. */
  key: string;
  generation: number;
  rows: object[] | null;
  state: WatchState<object>;
  listener: (state: WatchState<object>) => void;
}

/**
 * Whether a commit that changed `tables` can change a watcher's rows. Where the commit only
 * updated rows of a table and says which columns it set, a watcher that reads none of them there
 * (a count, a list of other columns) reads the same rows as before.
 */
function affects(watcher: Watcher, tables: readonly string[], columns?: Readonly<Record<string, readonly string[]>>): boolean {
  // Before its first result a watcher's tables are unknown: any change may concern it.
  if (watcher.tables === null) return true;
  for (const table of tables) {
    if (!watcher.tables.has(table)) continue;
    const set = columns?.[table];
    const read = watcher.reads?.get(table);
    if (!set || !read || set.some((column) => read.has(column))) return true;
  }
  return false;
}

/**
 * `db.execute` was called while a write transaction of the same database was open. Inside the
 * transaction's callback that call would wait for the transaction, which waits for the callback:
 * it would never end. The page cannot tell the callback's own calls from others, so every
 * `execute` during an open transaction is refused; transactions are short, and a write refused
 * this way is reported like any failed write.
 */
export class TransactionOpenError extends Error {
  constructor(database: string) {
    super(
      `db.execute while a writeTransaction of "${database}" is open: inside the transaction use the tx its callback receives`,
    );
    this.name = 'TransactionOpenError';
  }
}

class NativeDatabase implements Database {
  private readonly opened: Promise<void>;
  private isOpen = false;
  /** Write transactions begun and not yet ended; `execute` is refused while there is one. */
  private openTransactions = 0;
  private readonly watchers = new Set<Watcher>();
  /** Prefetched reads no watch has taken over yet, by statement and parameters. */
  private readonly unclaimed = new Map<string, { watcher: Watcher; drop: ReturnType<typeof setTimeout> }>();
  private readonly watchListeners = new Set<() => void>();
  private stopEvents: (() => void) | null = null;
  private flushPending = false;
  private cooling = false;
  private sync: SyncBinding | null = null;
  // Watch keys are unique to this page load, so a reloaded page never builds on an old page's rows.
  private readonly watchPrefix = randomKey();
  private watchCount = 0;

  constructor(
    readonly name: string,
    schema: Schema,
    private readonly transport: DbTransport,
    private readonly schedule: FrameScheduler,
    private readonly prefetchHold: number,
  ) {
    this.opened = transport.call('open', { name, schema }).then(() => {
      this.isOpen = true;
    });
    // Callers see the failure through every operation; this keeps it from going unhandled.
    this.opened.catch(() => undefined);
    if (transport.onSyncEvent)
      this.sync = new NativeSyncBinding(this, transport, transport.onSyncEvent.bind(transport), this.opened);
  }

  private statement(
    op: 'execute' | 'getAll' | 'getOptional',
    sql: string,
    params: readonly SqlValue[],
    watched?: { watch: string; base?: number },
  ): Promise<QueryResultMessage> {
    const args = { db: this.name, sql, params: [...params], ...watched };
    // Once open, a statement is sent at once: a read asked during a render reaches the store while
    // the render goes on, not after the microtasks queued behind it.
    if (this.isOpen) return this.transport.call(op, args);
    return this.opened.then(() => this.transport.call(op, args));
  }

  async execute<T = Row>(sql: string, params: readonly SqlValue[] = []): Promise<ExecuteResult<T>> {
    if (this.openTransactions > 0) throw new TransactionOpenError(this.name);
    const result = await this.statement('execute', sql, params);
    return { rows: toRows<T>(result), rowsAffected: result.rowsAffected };
  }

  async getAll<T = Row>(sql: string, params: readonly SqlValue[] = []): Promise<T[]> {
    return toRows<T>(await this.statement('getAll', sql, params));
  }

  async getOptional<T = Row>(sql: string, params: readonly SqlValue[] = []): Promise<T | null> {
    return toRows<T>(await this.statement('getOptional', sql, params))[0] ?? null;
  }

  async writeTransaction<R>(callback: (tx: Transaction) => Promise<R>): Promise<R> {
    await this.opened;
    const db = this.name;
    const { tx } = await this.transport.call('begin', { db });
    let open = true;
    this.openTransactions += 1;
    const end = () => {
      if (!open) return;
      open = false;
      this.openTransactions -= 1;
    };
    const run = (sql: string, params: readonly SqlValue[], maxRows?: number) => {
      if (!open) return Promise.reject(new Error('the transaction is already over'));
      return this.transport.call('txExecute', { db, tx, sql, params: [...params], maxRows });
    };
    const transaction: Transaction = {
      execute: async <T = Row>(sql: string, params: readonly SqlValue[] = []) => {
        const result = await run(sql, params);
        return { rows: toRows<T>(result), rowsAffected: result.rowsAffected };
      },
      getAll: async <T = Row>(sql: string, params: readonly SqlValue[] = []) => toRows<T>(await run(sql, params)),
      getOptional: async <T = Row>(sql: string, params: readonly SqlValue[] = []) =>
        toRows<T>(await run(sql, params, 1))[0] ?? null,
    };
    let result: R;
    try {
      result = await callback(transaction);
    } catch (error) {
      end();
      await this.transport.call('rollback', { db, tx }).catch(() => undefined);
      throw error;
    }
    end();
    await this.transport.call('commit', { db, tx });
    return result;
  }

  async getNextCrudTransaction(): Promise<CrudTransaction | null> {
    await this.opened;
    const next = await this.transport.call('getNextCrudTransaction', { db: this.name });
    if (!next || next.crud.length === 0) return null;
    const last = next.crud[next.crud.length - 1].clientId;
    return {
      transactionId: next.transactionId,
      crud: next.crud,
      complete: async () => {
        await this.transport.call('complete', {
          db: this.name,
          transactionId: next.transactionId,
          lastClientId: last,
        });
      },
    };
  }

  async getUploadQueueStats(): Promise<UploadQueueStats> {
    await this.opened;
    return this.transport.call('getUploadQueueStats', { db: this.name });
  }

  // ---- watched queries ----------------------------------------------------------------------

  watch<T = Row>(sql: string, params: readonly SqlValue[], listener: (state: WatchState<T>) => void): () => void {
    const key = watchKey(sql, params);
    const prefetched = this.unclaimed.get(key);
    let watcher: Watcher;
    if (prefetched) {
      // The read began while the caller rendered: it goes on for this listener, which hears the
      // result now if it has come (a run under way delivers it when it ends).
      this.unclaimed.delete(key);
      clearTimeout(prefetched.drop);
      watcher = prefetched.watcher;
      watcher.listener = listener as (state: WatchState<object>) => void;
      if (!watcher.state.isLoading) {
        queueMicrotask(() => {
          if (!watcher.closed) watcher.listener(watcher.state);
        });
      }
    } else {
      watcher = this.startWatcher(sql, params, listener as (state: WatchState<object>) => void);
    }
    this.watchesChanged();
    return () => this.close(watcher);
  }

  prefetch(sql: string, params: readonly SqlValue[], holdMs: number = this.prefetchHold): void {
    const key = watchKey(sql, params);
    if (this.unclaimed.has(key)) return;
    const watcher = this.startWatcher(sql, params, () => undefined);
    const drop = setTimeout(() => {
      if (this.unclaimed.get(key)?.watcher !== watcher) return;
      this.unclaimed.delete(key);
      this.close(watcher);
    }, holdMs);
    this.unclaimed.set(key, { watcher, drop });
  }

  peek<T = Row>(sql: string, params: readonly SqlValue[]): WatchState<T> | null {
    const state = this.unclaimed.get(watchKey(sql, params))?.watcher.state;
    return state && !state.isLoading ? (state as WatchState<T>) : null;
  }

  watchedReads(): WatchedRead[] {
    const prefetched = new Set([...this.unclaimed.values()].map((entry) => entry.watcher));
    const reads: WatchedRead[] = [];
    for (const watcher of this.watchers) if (!prefetched.has(watcher)) reads.push({ sql: watcher.sql, params: [...watcher.params] });
    return reads;
  }

  onWatchesChanged(listener: () => void): () => void {
    this.watchListeners.add(listener);
    return () => void this.watchListeners.delete(listener);
  }

  private watchesChanged(): void {
    for (const listener of this.watchListeners) {
      try {
        listener();
      } catch (error) {
        console.error('[store] watch listener failed', error);
      }
    }
  }

  private startWatcher(sql: string, params: readonly SqlValue[], listener: (state: WatchState<object>) => void): Watcher {
    const watcher: Watcher = {
      sql,
      params: [...params],
      tables: null,
      reads: null,
      running: false,
      dirty: false,
      closed: false,
      key: `${this.watchPrefix}:${++this.watchCount}`,
      generation: 0,
      rows: null,
      state: { data: [], isLoading: true },
      listener,
    };
    this.watchers.add(watcher);
    this.stopEvents ??= this.transport.onTablesChanged((event) => {
      if (event.db === this.name) this.tablesChanged(event.tables, event.columns);
    });
    void this.run(watcher);
    return watcher;
  }

  private close(watcher: Watcher): void {
    if (watcher.closed) return;
    watcher.closed = true;
    this.watchers.delete(watcher);
    // Best effort: a result the store keeps for nobody only takes room until it is pushed out.
    void this.opened.then(() => this.transport.call('unwatch', { db: this.name, watch: watcher.key })).catch(() => undefined);
    if (this.watchers.size === 0 && this.stopEvents) {
      this.stopEvents();
      this.stopEvents = null;
    }
    this.watchesChanged();
  }

  private tablesChanged(tables: readonly string[], columns?: Readonly<Record<string, readonly string[]>>): void {
    watchTrace()?.('changed', tables.join(','));
    let any = false;
    for (const watcher of this.watchers) {
      if (affects(watcher, tables, columns)) {
        watcher.dirty = true;
        any = true;
      }
    }
    if (any) this.requestFlush();
  }

  // Re-runs are throttled to one flush per animation frame: the first change after a quiet frame
  // is answered at once (a single edit shows without waiting for a frame), and every change that
  // follows within the same frame is gathered into one flush when the frame comes.
  private requestFlush(): void {
    if (this.flushPending) return;
    this.flushPending = true;
    if (!this.cooling) queueMicrotask(() => this.flush());
  }

  private flush(): void {
    this.flushPending = false;
    this.cooling = true;
    this.schedule(() => {
      this.cooling = false;
      if (this.flushPending) this.flush();
    });
    for (const watcher of this.watchers) if (watcher.dirty && !watcher.running) void this.run(watcher);
  }

  private async run(watcher: Watcher): Promise<void> {
    watcher.running = true;
    watcher.dirty = false;
    let next: WatchState<object> | null = null;
    try {
      const held = watcher.rows !== null && !watcher.state.error ? watcher.generation : 0;
      watchTrace()?.('ask', watcher.sql);
      const result = await this.statement('getAll', watcher.sql, watcher.params, {
        watch: watcher.key,
        ...(held > 0 ? { base: held } : {}),
      });
      watchTrace()?.('answer', watcher.sql);
      watcher.tables = new Set(result.tables);
      watcher.reads = result.reads ? new Map(Object.entries(result.reads).map(([table, read]) => [table, new Set(read)])) : null;
      const rows = result.reuse ? rebuildRows<object>(result, watcher.rows ?? []) : toRows<object>(result);
      if (rows === null) {
        // Not what this watcher holds: ask again for the whole result.
        watcher.generation = 0;
        watcher.dirty = true;
        watcher.running = false;
        this.requestFlush();
        return;
      }
      watcher.generation = result.generation ?? 0;
      if (watcher.rows === null || watcher.state.error || !sameRows(watcher.rows, rows)) {
        watcher.rows = rows;
        next = { data: rows, isLoading: false };
      }
    } catch (error) {
      next = { data: watcher.state.data, isLoading: false, error: error instanceof Error ? error : new Error(String(error)) };
    }
    watcher.running = false;
    if (watcher.closed) return;
    if (next) {
      watcher.state = next;
      watchTrace()?.('deliver', watcher.sql);
      watcher.listener(next);
    }
    // A change that arrived while this ran is answered by one more run.
    if (watcher.dirty) this.requestFlush();
  }

  // ---- sync ---------------------------------------------------------------------------------

  attachSync(binding: SyncBinding): void {
    this.sync = binding;
  }

  private requireSync(operation: string): SyncBinding {
    if (!this.sync) throw new SyncNotAvailableError(operation);
    return this.sync;
  }

  async connect(connector: SyncConnectorLike, options?: SyncConnectOptions): Promise<void> {
    return this.requireSync('connect').connect(connector, options);
  }
  async disconnect(): Promise<void> {
    return this.requireSync('disconnect').disconnect();
  }
  async disconnectAndClear(): Promise<void> {
    return this.requireSync('disconnectAndClear').disconnectAndClear();
  }
  get currentStatus(): SyncStatus {
    return this.requireSync('status').currentStatus;
  }
  onStatusChange(listener: (status: SyncStatus) => void): () => void {
    return this.requireSync('status').onStatusChange(listener);
  }
}

export interface OpenOptions {
  transport?: DbTransport;
  /** How re-runs of watched queries are coalesced; one animation frame by default. */
  schedule?: FrameScheduler;
  /** How long a prefetched read waits for its watch (PREFETCH_HOLD_MS by default). */
  prefetchHoldMs?: number;
}

const opened = new WeakMap<DbTransport, Map<string, Database>>();

/**
 * The database object of a file at once; its operations wait until the native side has opened
 * the file (in the application's data directory) and created the tables. The same name over the
 * same transport gives the same object.
 */
export function openDatabase(name: string, schema: Schema, options: OpenOptions = {}): Database {
  const transport = options.transport ?? shellTransport;
  let byName = opened.get(transport);
  if (!byName) opened.set(transport, (byName = new Map()));
  let database = byName.get(name);
  if (!database) {
    database = new NativeDatabase(name, schema, transport, options.schedule ?? nextFrame, options.prefetchHoldMs ?? PREFETCH_HOLD_MS);
    byName.set(name, database);
  }
  return database;
}
