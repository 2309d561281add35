// The official PowerSync Node SDK wired to velmora-server the way the interface's sync
// connector is: the session from the account API, sync tokens from /api/powersync/token,
// uploads to /api/powersync/write. Shared by the peer test and bench/server-sync.
import { PowerSyncDatabase, Schema, Table, column } from '@powersync/node';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const schemaFile = new URL('../../schema/tables.json', import.meta.url);

export function loadSchema() {
  const { tables } = JSON.parse(readFileSync(schemaFile, 'utf8'));
  const definitions = {};
  for (const t of tables) {
    const columns = Object.fromEntries(t.columns.map((c) => [c.name, column[c.type]]));
    const indexes = Object.fromEntries((t.indexes ?? []).map((i) => [i.name, i.columns]));
    definitions[t.name] = new Table(columns, { indexes });
  }
  return { schema: new Schema(definitions), tableNames: tables.map((t) => t.name) };
}

async function request(baseUrl, path, { method = 'GET', token, body } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const r = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return { status: r.status, json: text ? JSON.parse(text) : undefined };
}

export async function signIn(baseUrl, email, password) {
  const r = await request(baseUrl, '/api/desktop/login', { method: 'POST', body: { email, password } });
  if (r.status !== 200 || !r.json?.ok) throw new Error(`sign-in of ${email}: ${r.status}`);
  return r.json;
}

export function makeConnector(baseUrl, sessionToken, counters = { uploads: 0, credentials: 0 }) {
  return {
    counters,
    async fetchCredentials() {
      counters.credentials++;
      const r = await request(baseUrl, '/api/powersync/token', { token: sessionToken });
      if (r.status !== 200) throw new Error(`token endpoint: ${r.status}`);
      return { endpoint: `${baseUrl}/powersync`, token: r.json.token };
    },
    async uploadData(database) {
      const transaction = await database.getNextCrudTransaction();
      if (!transaction) return;
      const ops = transaction.crud.map((e) => ({ op: e.op, table: e.table, id: e.id, data: e.opData ?? null }));
      const r = await request(baseUrl, '/api/powersync/write', { method: 'POST', token: sessionToken, body: { ops } });
      if (r.status < 200 || r.status > 299) throw new Error(`write API: ${r.status} ${JSON.stringify(r.json)}`);
      counters.uploads++;
      await transaction.complete();
    },
  };
}

export async function openPeer({ baseUrl, email, password, connectOptions = {} }) {
  const session = await signIn(baseUrl, email, password);
  const { schema, tableNames } = loadSchema();
  const dir = mkdtempSync(join(tmpdir(), 'velmora-peer-'));
  const db = new PowerSyncDatabase({
    schema,
    // Two SDK databases with the same file name in one process blocked each other's connect()
    // (seen with 1.1.0, even in different folders): each peer gets a name of its own.
    database: { dbFilename: `peer-${randomUUID()}.db`, dbLocation: dir },
    logger: { log() {}, trace() {}, debug() {}, info() {}, warn() {}, error() {}, setLevel() {} },
  });
  const connector = makeConnector(baseUrl, session.token);
  return {
    db,
    session,
    connector,
    tableNames,
    async connect() {
      await db.connect(connector, { retryDelayMs: 500, crudUploadThrottleMs: 50, ...connectOptions });
    },
    async close() {
      await db.disconnect();
      await db.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function waitFor(check, { timeoutMs = 20000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}
