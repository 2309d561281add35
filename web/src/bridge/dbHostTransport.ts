// A DbTransport that drives store-host (the native store over stdin/stdout) in a child process.
// For tests and benchmarks under Node only: the app itself uses shellTransport.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

import type { DbOp, DbOps, DbTransport, TablesChangedEvent } from './db';
import { BridgeError } from './invoke';

interface ReplyLine {
  id?: number;
  ok?: boolean;
  result?: unknown;
  error?: string;
  event?: string;
  payload?: unknown;
}

export interface HostTransport extends DbTransport {
  readonly dataDir: string;
  /** Ends store-host (it finishes queued work first) and removes its data directory. */
  close(): Promise<void>;
}

const TOKEN = 'store-host';

/** Where store-host was built: $VELMORA_BUILD_DIR/bin, else build/bin at the repository root. */
export function storeHostPath(): string {
  const buildDir = process.env.VELMORA_BUILD_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../../build');
  return join(buildDir, 'bin', 'store-host');
}

export function startStoreHost(binary = storeHostPath()): HostTransport {
  const dataDir = mkdtempSync(join(tmpdir(), 'velmora-store-host-'));
  const child: ChildProcessWithoutNullStreams = spawn(binary, ['--data-dir', dataDir, '--token', TOKEN], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  const listeners = new Set<(event: TablesChangedEvent) => void>();
  let nextId = 1;
  let failure: Error | undefined;
  let closing = false;
  let stderr = '';

  const failAll = (error: Error) => {
    failure ??= error;
    for (const waiter of pending.values()) waiter.reject(failure);
    pending.clear();
  };
  child.on('error', (error) => failAll(new Error(`store-host could not start (${binary}): ${error.message}`)));
  child.on('exit', (code) => failAll(new Error(`store-host exited (${code ?? 'signal'}): ${stderr.trim()}`)));
  child.stderr.on('data', (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });

  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line) as ReplyLine;
    if (message.event === 'db.tablesChanged') {
      for (const listener of listeners) listener(message.payload as TablesChangedEvent);
      return;
    }
    const waiter = message.id === undefined ? undefined : pending.get(message.id);
    if (!waiter || message.id === undefined) return;
    pending.delete(message.id);
    if (message.ok) waiter.resolve(message.result);
    else waiter.reject(new BridgeError(message.error ?? 'store-host: error without text'));
  });

  return {
    dataDir,
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']): Promise<DbOps[Op]['result']> {
      if (failure) return Promise.reject(failure);
      // Views unmounted just before close still send their last calls (a watcher's "unwatch"); once
      // stdin is ended, writing would throw "write after end" outside any caller's reach.
      if (closing) return Promise.reject(new Error(`store-host is closed: ${op} was not sent`));
      const id = nextId++;
      return new Promise<DbOps[Op]['result']>((resolveCall, rejectCall) => {
        pending.set(id, { resolve: (value) => resolveCall(value as DbOps[Op]['result']), reject: rejectCall });
        child.stdin.write(JSON.stringify({ id, token: TOKEN, facility: 'db', op, args }) + '\n');
      });
    },
    onTablesChanged(handler) {
      listeners.add(handler);
      return () => {
        listeners.delete(handler);
      };
    },
    async close() {
      closing = true;
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise<void>((done) => child.once('exit', () => done()));
        child.stdin.end();
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
