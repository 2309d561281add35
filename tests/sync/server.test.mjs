// The native sync client (sync-host, driven the way the page drives the shell) against a real
// velmora-server: the first sync of the demo, uploads and the write checkpoint, live changes of
// another member, the server going away and coming back, restarts, rebuilds and tokens.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { login, write, OWNER, EXECUTOR } from '../server/helpers.mjs';
import { startHost, openSynced, waitFor, tableNames } from './lib/host.mjs';
import { startSyncServer, serverRows } from './lib/server.mjs';

async function localCounts(db) {
  const counts = {};
  for (const t of tableNames) counts[t] = (await db.getAll(`SELECT count(*) AS n FROM "${t}"`))[0].n;
  return counts;
}

function serverCounts(server, organizationId) {
  const counts = Object.fromEntries(tableNames.map((t) => [t, 0]));
  for (const r of server.sql(
    `SELECT tbl, count(*) AS n FROM record WHERE organization_id = '${organizationId}' AND data IS NOT NULL GROUP BY tbl`,
  ))
    counts[r.tbl] = r.n;
  return counts;
}

/** How many times the client has started to connect: each status that turns `connecting` on. */
const connectAttempts = (db) => db.state.statuses.filter((s, i, all) => s.connecting && !all[i - 1]?.connecting).length;

describe('against velmora-server', () => {
  let server;
  let host;
  let db;
  let session;
  before(async () => {
    server = await startSyncServer();
    host = startHost();
    session = await login(server, OWNER);
    db = await openSynced(host, { name: 'owner.db', baseUrl: server.url, sessionToken: session.token });
  });
  after(async () => {
    await host?.close();
    await server?.stop();
  });

  test('first sync of the demo: every table as on the server, progress shown, nothing queued', async () => {
    const before = await db.status();
    assert.equal(before.hasSynced, false);
    assert.equal(before.connected, false);
    await db.connect();
    await waitFor(() => db.state.status?.hasSynced, { what: 'the first sync' });
    const local = await localCounts(db);
    assert.deepEqual(local, serverCounts(server, session.user.organizationId));
    assert.ok(Object.values(local).reduce((a, b) => a + b) > 500);
    // Rows keep their types: the typed tables, not JSON text.
    const [deal] = await db.getAll('SELECT typeof(budget) AS b FROM "Deal" WHERE budget IS NOT NULL LIMIT 1');
    assert.equal(deal.b, 'real');
    // Download progress was pushed while the checkpoint came in, and cleared after.
    const progress = db.state.statuses.map((s) => s.downloadProgress).filter(Boolean);
    assert.ok(progress.length > 0, 'a status with download progress');
    assert.ok(progress.at(-1).totalOperations > 500);
    assert.equal(db.state.status.downloadProgress, null);
    assert.equal(db.state.status.connected, true);
    assert.ok(db.state.status.lastSyncedAt > Date.now() - 60000);
    assert.ok(db.state.tablesChanged.flat().includes('Deal'));
    assert.equal(await db.queueCount(), 0); // applied rows never enter the queue
  });

  test('a local write is uploaded, confirmed by the write checkpoint and stays', async () => {
    const company = randomUUID();
    const deal = (await db.getAll('SELECT id, title FROM "Deal" LIMIT 1'))[0];
    await db.execute('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [company, 'Новая', 'IT']);
    await db.execute('UPDATE "Deal" SET title = ? WHERE id = ?', [`${deal.title} (натив)`, deal.id]);
    await waitFor(async () => (await db.queueCount()) === 0, { what: 'the queue to drain' });
    const companies = serverRows(server, session.user.organizationId, 'Company');
    assert.equal(companies.get(company)?.name, 'Новая');
    assert.equal(serverRows(server, session.user.organizationId, 'Deal').get(deal.id).title, `${deal.title} (натив)`);
    await waitFor(
      () => server.sql(`SELECT count(*) AS n FROM write_checkpoint WHERE user_id = '${session.user.id}'`)[0].n > 0,
      { what: 'a write checkpoint request' },
    );
    await waitFor(() => !db.state.status.dataFlowStatus.downloading && !db.state.status.dataFlowStatus.uploading, {
      what: 'the gate to open',
    });
    const [row] = await db.getAll('SELECT name, industry, organizationId FROM "Company" WHERE id = ?', [company]);
    assert.deepEqual(row, { name: 'Новая', industry: 'IT', organizationId: session.user.organizationId });
  });

  test('a change by another member arrives live', async () => {
    const other = await login(server, EXECUTOR);
    const marker = randomUUID();
    const changesBefore = db.state.tablesChanged.length;
    assert.equal((await write(server, other.token, [{ op: 'PUT', table: 'Company', id: marker, data: { name: 'От Игоря' } }])).status, 200);
    await waitFor(async () => (await db.getAll('SELECT name FROM "Company" WHERE id = ?', [marker]))[0]?.name === 'От Игоря', {
      what: 'the live change',
      timeoutMs: 10000,
    });
    assert.ok(db.state.tablesChanged.slice(changesBefore).some((tables) => tables.includes('Company')));
    assert.equal(await db.queueCount(), 0);
  });

  test('server stopped: connected false and writes queue; server back: they upload', async () => {
    await server.pause();
    await waitFor(() => db.state.status.connected === false, { what: 'connected false' });
    const offline = [randomUUID(), randomUUID()];
    for (const id of offline) await db.execute('INSERT INTO "Contact" (id, firstName) VALUES (?, ?)', [id, 'Оффлайн']);
    assert.equal(await db.queueCount(), 2);
    // Still there after two more attempts to reach the stopped server.
    const attempts = connectAttempts(db);
    await waitFor(() => connectAttempts(db) >= attempts + 2, { what: 'two more connection attempts' });
    assert.equal(await db.queueCount(), 2);
    assert.equal(db.state.status.connected, false);
    assert.ok(db.state.status.dataFlowStatus.downloadError);

    await server.resume();
    await waitFor(() => db.state.status.connected, { what: 'connected again', timeoutMs: 15000 });
    await waitFor(async () => (await db.queueCount()) === 0, { what: 'the offline writes to upload', timeoutMs: 15000 });
    const contacts = serverRows(server, session.user.organizationId, 'Contact');
    for (const id of offline) assert.equal(contacts.get(id)?.firstName, 'Оффлайн');
    await waitFor(() => db.state.status.dataFlowStatus.downloadError === null, { what: 'the download error to clear' });
  });

  test('hasSynced holds across a restart of the client, before it connects', async () => {
    await db.disconnect();
    assert.equal((await db.status()).connected, false);
    const dir = host.dir;
    await host.close({ keepDir: true });
    host = startHost({ dataDir: dir });
    db = await openSynced(host, { name: 'owner.db', baseUrl: server.url, sessionToken: session.token });
    const status = await db.status();
    assert.equal(status.hasSynced, true);
    assert.equal(status.connected, false);
    assert.ok(status.lastSyncedAt > 0);
    assert.deepEqual(await localCounts(db), serverCounts(server, session.user.organizationId));
  });

  test('disconnectAndClear deletes synced rows and the queue; the next connect downloads everything', async () => {
    await db.execute('INSERT INTO "Company" (id, name) VALUES (?, ?)', [randomUUID(), 'Будет потеряна']);
    await db.disconnectAndClear();
    const cleared = await db.status();
    assert.equal(cleared.hasSynced, false);
    assert.equal(cleared.lastSyncedAt, null);
    assert.equal(await db.queueCount(), 0);
    assert.ok(Object.values(await localCounts(db)).every((n) => n === 0));
    await db.connect();
    await waitFor(async () => (await db.status()).hasSynced, { what: 'the sync after the rebuild' });
    assert.deepEqual(await localCounts(db), serverCounts(server, session.user.organizationId));
  });

  test('a refused token (401) is dropped and new credentials are fetched', async () => {
    await db.disconnect();
    const credentialsBefore = db.state.credentials;
    db.state.tokens.push('not-a-token');
    const seen = db.state.statuses.length;
    await db.connect();
    await waitFor(() => db.state.statuses.slice(seen).some((s) => /HTTP 401/.test(s.dataFlowStatus.downloadError ?? '')), {
      what: 'the 401',
    });
    await waitFor(() => db.state.status.connected && db.state.status.dataFlowStatus.downloadError === null, {
      what: 'the reconnect with fresh credentials',
      timeoutMs: 15000,
    });
    assert.equal(db.state.credentials, credentialsBefore + 2);
  });
});

test('token_expires_in near the end: the client reconnects at once with a new token and keeps syncing', async () => {
  const server = await startSyncServer({ args: ['--sync-token-ttl', '33', '--keepalive', '1'] });
  const host = startHost();
  try {
    const session = await login(server, OWNER);
    const db = await openSynced(host, { name: 'short.db', baseUrl: server.url, sessionToken: session.token });
    await db.connect();
    await waitFor(() => db.state.status?.hasSynced, { what: 'the first sync' });
    const fetched = db.state.credentials;
    // Within a few seconds the remaining lifetime drops to 30 s: a refresh, not a retry delay.
    await waitFor(() => db.state.credentials > fetched, { what: 'a credentials refresh', timeoutMs: 10000 });
    const marker = randomUUID();
    const other = await login(server, EXECUTOR);
    await write(server, other.token, [{ op: 'PUT', table: 'Company', id: marker, data: { name: 'после обновления' } }]);
    await waitFor(async () => (await db.getAll('SELECT id FROM "Company" WHERE id = ?', [marker])).length === 1, {
      what: 'a change after the refresh',
    });
  } finally {
    await host.close();
    await server.stop();
  }
});
