// The page's sync binding against the real native client (sync-host) and a real velmora-server:
// the binding answers the native side's credential and upload requests with the connector it was
// given, and keeps the status the native side pushes.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { DbOp, DbOps, DbTransport, SyncEvent, TablesChangedEvent } from '../bridge/db';
import { openDatabase, type Database, type SyncConnectorLike, type SyncStatus } from './database';
import { appSchema } from './databaseSchema';
import { until as untilWithin } from '../test/until';

// The sync host and server are separate processes: a first sync may take seconds on a loaded machine.
const until = (check: () => boolean | Promise<boolean>, what: string, timeoutMs = 20000) => untilWithin(check, what, timeoutMs, 20);

const buildDir = process.env.VELMORA_BUILD_DIR ?? resolve(dirname(fileURLToPath(import.meta.url)), '../../../build');
const TOKEN = 'sync-host';

interface Host extends DbTransport {
  close(): Promise<void>;
}

function startSyncHost(): Host {
  const dataDir = mkdtempSync(join(tmpdir(), 'velmora-sync-binding-'));
  const child: ChildProcessWithoutNullStreams = spawn(join(buildDir, 'bin', 'sync-host'), ['--data-dir', dataDir, '--token', TOKEN]);
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  const tables = new Set<(e: TablesChangedEvent) => void>();
  const sync = new Set<(e: SyncEvent) => void>();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const m = JSON.parse(line) as { id?: number; ok?: boolean; result?: unknown; error?: string; event?: string; payload?: unknown };
    if (m.event) {
      const kind = m.event.replace(/^db\./, '');
      if (kind === 'tablesChanged') for (const h of tables) h(m.payload as TablesChangedEvent);
      else if (kind === 'credentialsNeeded' || kind === 'uploadNeeded' || kind === 'status')
        for (const h of sync) h({ kind, ...(m.payload as object) } as SyncEvent);
      return;
    }
    const waiter = pending.get(m.id ?? -1);
    if (!waiter) return;
    pending.delete(m.id ?? -1);
    if (m.ok) waiter.resolve(m.result);
    else waiter.reject(new Error(m.error));
  });
  return {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      const id = nextId++;
      return new Promise<DbOps[Op]['result']>((res, rej) => {
        pending.set(id, { resolve: (v) => res(v as DbOps[Op]['result']), reject: rej });
        child.stdin.write(JSON.stringify({ id, token: TOKEN, facility: 'db', op, args }) + '\n');
      });
    },
    onTablesChanged(handler) {
      tables.add(handler);
      return () => void tables.delete(handler);
    },
    onSyncEvent(handler) {
      sync.add(handler);
      return () => void sync.delete(handler);
    },
    async close() {
      const exited = new Promise((r) => child.once('exit', r));
      child.stdin.end();
      await exited;
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

async function startServer(): Promise<{ url: string; stop(): Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-sync-binding-server-'));
  writeFileSync(join(dir, 'jwt.secret'), randomBytes(32).toString('hex'));
  const child = spawn(join(buildDir, 'bin', 'velmora-server'), [
    '--listen', '127.0.0.1:0', '--db', join(dir, 'server.db'), '--jwt-secret-file', join(dir, 'jwt.secret'), '--demo',
  ]);
  const url = await new Promise<string>((res, rej) => {
    let out = '';
    child.stdout.on('data', (d: Buffer) => {
      out += d.toString();
      const m = /velmora-server listening on (http:\/\/\S+)\n/.exec(out);
      if (m) res(m[1]);
    });
    child.once('exit', (code) => rej(new Error(`velmora-server exited with ${code}`)));
  });
  return {
    url,
    async stop() {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}


let host: Host;
let server: { url: string; stop(): Promise<void> };
let session: string;

beforeAll(async () => {
  host = startSyncHost();
  server = await startServer();
  const login = await fetch(`${server.url}/api/desktop/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'anna@kedr.example', password: 'velmora-demo' }),
  });
  session = ((await login.json()) as { token: string }).token;
}, 60000);
afterAll(async () => {
  await host?.close();
  await server?.stop();
});

/** The shape of the app's connector (store/connector.ts), with the server given explicitly. */
function connector(calls: string[], overrides: Partial<SyncConnectorLike> = {}): SyncConnectorLike {
  return {
    async fetchCredentials() {
      calls.push('fetchCredentials');
      const response = await fetch(`${server.url}/api/powersync/token`, { headers: { Authorization: `Bearer ${session}` } });
      const body = (await response.json()) as { token: string };
      return { endpoint: `${server.url}/powersync`, token: body.token };
    },
    async uploadData(database: Database) {
      calls.push('uploadData');
      const transaction = await database.getNextCrudTransaction();
      if (!transaction) return;
      const ops = transaction.crud.map((e) => ({ op: e.op, table: e.table, id: e.id, data: e.opData ?? null }));
      const response = await fetch(`${server.url}/api/powersync/write`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${session}` },
        body: JSON.stringify({ ops }),
      });
      if (!response.ok) throw new Error(`write API: ${response.status}`);
      await transaction.complete();
    },
    ...overrides,
  };
}

describe('the native sync binding', () => {
  it('syncs through the connector it was given and keeps the pushed status', async () => {
    const db = openDatabase('binding.db', appSchema, { transport: host });
    const statuses: SyncStatus[] = [];
    db.onStatusChange((s) => statuses.push(s));
    const calls: string[] = [];
    await db.connect(connector(calls));
    await until(() => db.currentStatus.hasSynced, 'the first sync');
    expect(calls).toContain('fetchCredentials');
    expect(db.currentStatus.connected).toBe(true);
    expect(db.currentStatus.lastSyncedAt).toBeInstanceOf(Date);
    expect(statuses.some((s) => (s.downloadProgress?.totalOperations ?? 0) > 0)).toBe(true);
    const [{ n }] = await db.getAll<{ n: number }>('SELECT count(*) AS n FROM "Company"');
    expect(n).toBeGreaterThan(0);

    // A local write goes out through the connector's uploadData.
    const id = randomUUID();
    await db.execute('INSERT INTO "Company" (id, name) VALUES (?, ?)', [id, 'Из страницы']);
    await until(async () => (await db.getUploadQueueStats()).count === 0, 'the upload');
    expect(calls).toContain('uploadData');
    await until(() => !db.currentStatus.dataFlowStatus.uploading, 'uploading to end');

    await db.disconnect();
    await until(() => !db.currentStatus.connected, 'the disconnect');
    expect(await db.getOptional('SELECT id FROM "Company" WHERE id = ?', [id])).toEqual({ id });
  }, 60000);

  it('a failing fetchCredentials shows as a download error, and the native side asks again', async () => {
    const db = openDatabase('failing.db', appSchema, { transport: host });
    let attempts = 0;
    const calls: string[] = [];
    const base = connector(calls);
    await db.connect(
      connector(calls, {
        async fetchCredentials() {
          attempts += 1;
          if (attempts === 1) throw new Error('Сессия истекла');
          return base.fetchCredentials();
        },
      }),
      { retryDelayMs: 200 },
    );
    await until(() => db.currentStatus.dataFlowStatus.downloadError?.includes('Сессия истекла') ?? false, 'the error in the status');
    await until(() => db.currentStatus.hasSynced, 'the sync after the second attempt', 30000);
    expect(attempts).toBeGreaterThanOrEqual(2);
    await db.disconnect();
  }, 60000);
});
