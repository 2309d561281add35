// sync-host driven from Node the way the page drives the shell: db and sync operations as
// requests, events as they come, and a page-side connector that answers credentialsNeeded and
// uploadNeeded with the account API, /api/powersync/token and /api/powersync/write.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? new URL('../../../build', import.meta.url).pathname);
export const syncHostBinary = join(buildDir, 'bin', 'sync-host');
export const schema = JSON.parse(readFileSync(new URL('../../../schema/tables.json', import.meta.url), 'utf8'));
export const tableNames = schema.tables.map((t) => t.name);

export function startHost({ dataDir } = {}) {
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), 'velmora-sync-host-'));
  const child = spawn(syncHostBinary, ['--data-dir', dir, '--token', 't'], { stdio: ['pipe', 'pipe', 'pipe'] });
  const pending = new Map();
  const listeners = new Set();
  let nextId = 1;
  let stderr = '';
  let exited = false;
  // A write to a host that was killed fails here; its callers hear of it from the exit.
  child.stdin.on('error', () => {});
  child.stderr.on('data', (d) => {
    stderr += d;
    if (process.env.VELMORA_SYNC_LOG) process.stderr.write(d);
  });
  const exit = new Promise((r) => child.once('exit', (code) => {
    exited = true;
    for (const w of pending.values()) w.reject(new Error(`sync-host exited (${code}): ${stderr.slice(-2000)}`));
    pending.clear();
    r(code);
  }));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const m = JSON.parse(line);
    if (m.event) {
      for (const l of [...listeners]) l(m.event, m.payload);
      return;
    }
    const w = pending.get(m.id);
    if (!w) return;
    pending.delete(m.id);
    if (m.ok) w.resolve(m.result);
    else w.reject(new Error(m.error));
  });
  const host = {
    dir,
    pid: child.pid,
    stderr: () => stderr,
    call(op, args) {
      if (exited) return Promise.reject(new Error('sync-host is gone'));
      const id = nextId++;
      return new Promise((res, rej) => {
        pending.set(id, { resolve: res, reject: rej });
        child.stdin.write(JSON.stringify({ id, token: 't', facility: 'db', op, args }) + '\n');
      });
    },
    on(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async close({ keepDir = false } = {}) {
      if (!exited) {
        child.stdin.end();
        await exit;
      }
      if (!keepDir && !dataDir) rmSync(dir, { recursive: true, force: true });
    },
  };
  return host;
}

/** Rows of a query as objects. */
export async function getAll(host, db, sql, params = []) {
  const r = await host.call('getAll', { db, sql, params });
  return r.rows.map((row) => Object.fromEntries(r.columns.map((c, i) => [c, row[i]])));
}

async function http(baseUrl, path, { method = 'GET', token, body } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const r = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return { status: r.status, json: text ? JSON.parse(text) : undefined };
}

/**
 * One database of the host, connected like the page connects it: the connector is the page's
 * (session token → sync token; queued transactions → write API). Status events are collected.
 */
export async function openSynced(host, { name, baseUrl, sessionToken, options = { retryDelayMs: 300, crudUploadThrottleMs: 20 } }) {
  await host.call('open', { name, schema });
  // `tokens`: sync tokens to hand out before asking the server (to play a refused token).
  const state = { status: null, statuses: [], credentials: 0, uploads: 0, uploadErrors: [], tablesChanged: [], sessionToken, tokens: [] };
  const off = host.on(async (event, payload) => {
    if (payload?.db !== name) return;
    if (event === 'db.status') {
      state.status = payload.status;
      state.statuses.push(payload.status);
    } else if (event === 'db.tablesChanged') {
      state.tablesChanged.push(payload.tables);
    } else if (event === 'db.credentialsNeeded') {
      state.credentials++;
      try {
        let token = state.tokens.shift();
        if (token === undefined) {
          const r = await http(baseUrl, '/api/powersync/token', { token: state.sessionToken });
          if (r.status !== 200) throw new Error(`token endpoint: ${r.status}`);
          token = r.json.token;
        }
        await host.call('credentials', { db: name, request: payload.request, endpoint: `${baseUrl}/powersync`, token });
      } catch (error) {
        await host.call('credentials', { db: name, request: payload.request, error: String(error.message ?? error) }).catch(() => {});
      }
    } else if (event === 'db.uploadNeeded') {
      try {
        const tx = await host.call('getNextCrudTransaction', { db: name });
        if (tx) {
          const ops = tx.crud.map((e) => ({ op: e.op, table: e.table, id: e.id, data: e.opData ?? null }));
          const r = await http(baseUrl, '/api/powersync/write', { method: 'POST', token: state.sessionToken, body: { ops } });
          if (r.status < 200 || r.status > 299) throw new Error(`write API: ${r.status}`);
          await host.call('complete', { db: name, transactionId: tx.transactionId, lastClientId: tx.crud.at(-1).clientId });
          state.uploads++;
        }
        await host.call('uploadDone', { db: name, request: payload.request });
      } catch (error) {
        state.uploadErrors.push(String(error.message ?? error));
        await host.call('uploadDone', { db: name, request: payload.request, error: String(error.message ?? error) }).catch(() => {});
      }
    }
  });
  return {
    name,
    state,
    connect: (params = {}) => host.call('connect', { db: name, params, options }),
    disconnect: () => host.call('disconnect', { db: name }),
    disconnectAndClear: () => host.call('disconnectAndClear', { db: name }),
    status: () => host.call('status', { db: name }),
    execute: (sql, params = []) => host.call('execute', { db: name, sql, params }),
    getAll: (sql, params = []) => getAll(host, name, sql, params),
    queueCount: async () => (await host.call('getUploadQueueStats', { db: name })).count,
    stopListening: off,
  };
}

export async function waitFor(check, { timeoutMs = 20000, intervalMs = 25, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
