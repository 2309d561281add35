// The official PowerSync Node SDK (1.1.0) as an independent peer: it signs in through the
// account API, syncs the demo workspace from velmora-server, uploads local writes through
// the write API and receives other members' changes live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { startServer, login, write, DEMO_PASSWORD, OWNER, EXECUTOR } from '../server/helpers.mjs';
import { openPeer, waitFor } from './peer.mjs';

let server;
let peer;
before(async () => {
  server = await startServer();
  peer = await openPeer({ baseUrl: server.url, email: OWNER, password: DEMO_PASSWORD });
  await peer.connect();
});
after(async () => {
  await peer?.close();
  await server?.stop();
});

const serverCount = (table) =>
  server.sql(
    `SELECT count(*) AS n FROM record WHERE tbl = '${table}' AND organization_id = '${peer.session.user.organizationId}' AND data IS NOT NULL`,
  )[0].n;
const localCount = async (table) => (await peer.db.get(`SELECT count(*) AS n FROM "${table}"`)).n;

test('first sync: the peer holds the same rows per table as the server, typed as the schema says', async () => {
  await peer.db.waitForFirstSync();
  assert.equal(peer.db.currentStatus.hasSynced, true);
  let total = 0;
  for (const table of peer.tableNames) {
    const expected = serverCount(table);
    assert.equal(await localCount(table), expected, table);
    total += expected;
  }
  assert.ok(total > 500, `demo workspace has ${total} rows`);
  const deal = await peer.db.get(
    'SELECT typeof(budget) AS b, typeof(title) AS t, typeof(organizationId) AS o FROM "Deal" WHERE budget IS NOT NULL LIMIT 1',
  );
  assert.deepEqual(deal, { b: 'real', t: 'text', o: 'text' });
  const stage = await peer.db.get('SELECT typeof("order") AS o FROM "Stage" LIMIT 1');
  assert.equal(stage.o, 'integer');
});

test('local writes upload through the write API and stay after the write checkpoint is reached', async () => {
  const task = randomUUID();
  const item = randomUUID();
  const deal = (await peer.db.get('SELECT id, title FROM "Deal" LIMIT 1'));
  await peer.db.writeTransaction(async (tx) => {
    await tx.execute(
      'INSERT INTO "Task" (id, title, status, priority, estimateHours, isVisibleToClient, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)',
      [task, 'Задача из SDK', 'TODO', 'HIGH', 2.5, 1, new Date().toISOString()],
    );
    await tx.execute('INSERT INTO "ChecklistItem" (id, text, isDone, "order", taskId) VALUES (?, ?, 0, 0, ?)', [item, 'Пункт', task]);
  });
  await peer.db.execute('UPDATE "Deal" SET title = ? WHERE id = ?', [`${deal.title} (SDK)`, deal.id]);

  await waitFor(async () => (await peer.db.getUploadQueueStats()).count === 0, { what: 'the upload queue to drain' });
  const stored = JSON.parse(server.sql(`SELECT data FROM record WHERE tbl = 'Task' AND id = '${task}'`)[0].data);
  assert.equal(stored.title, 'Задача из SDK');
  assert.equal(stored.isVisibleToClient, 1);
  assert.equal(stored.organizationId, peer.session.user.organizationId);
  assert.equal(JSON.parse(server.sql(`SELECT data FROM record WHERE tbl = 'Deal' AND id = '${deal.id}'`)[0].data).title, `${deal.title} (SDK)`);

  // The SDK asks for a write checkpoint once its queue is empty, and applies downloads again
  // only after a checkpoint carries it. A change made afterwards by someone else therefore
  // shows that the gate has opened; the peer's own rows must still be there then.
  await waitFor(() => server.sql(`SELECT count(*) AS n FROM write_checkpoint WHERE user_id = '${peer.session.user.id}'`)[0].n > 0, {
    what: 'a write checkpoint request',
  });
  const other = await login(server, EXECUTOR);
  const marker = randomUUID();
  assert.equal((await write(server, other.token, [{ op: 'PUT', table: 'Company', id: marker, data: { name: 'Маркер' } }])).status, 200);
  await waitFor(async () => (await peer.db.getOptional('SELECT id FROM "Company" WHERE id = ?', [marker])) !== null, {
    what: 'the marker row after the write checkpoint',
  });
  const local = await peer.db.get('SELECT title, estimateHours, isVisibleToClient, organizationId FROM "Task" WHERE id = ?', [task]);
  assert.deepEqual(local, { title: 'Задача из SDK', estimateHours: 2.5, isVisibleToClient: 1, organizationId: peer.session.user.organizationId });
  assert.ok(await peer.db.getOptional('SELECT id FROM "ChecklistItem" WHERE id = ?', [item]));
  assert.equal((await peer.db.get('SELECT title FROM "Deal" WHERE id = ?', [deal.id])).title, `${deal.title} (SDK)`);
  for (const table of ['Task', 'ChecklistItem', 'Deal', 'Company']) assert.equal(await localCount(table), serverCount(table), table);
});

test('another member\'s changes arrive live, server-side removals of dependants included', async () => {
  const other = await login(server, EXECUTOR);
  const parent = randomUUID();
  const child = randomUUID();
  const note = randomUUID();
  await write(server, other.token, [
    { op: 'PUT', table: 'Task', id: parent, data: { title: 'Задача коллеги', status: 'TODO' } },
    { op: 'PUT', table: 'Task', id: child, data: { title: 'Подзадача коллеги', parentId: parent } },
    { op: 'PUT', table: 'TaskComment', id: note, data: { body: 'Привет', taskId: parent } },
  ]);
  await waitFor(async () => (await peer.db.getAll('SELECT id FROM "Task" WHERE id IN (?, ?)', [parent, child])).length === 2, {
    what: 'the colleague\'s tasks',
  });
  // How fast it arrives is measured in bench/server-sync (live change).

  // The colleague deletes only the parent; the server removes the subtask and the comment.
  await write(server, other.token, [{ op: 'DELETE', table: 'Task', id: parent }]);
  await waitFor(
    async () =>
      (await peer.db.getAll('SELECT id FROM "Task" WHERE id IN (?, ?)', [parent, child])).length === 0 &&
      (await peer.db.getOptional('SELECT id FROM "TaskComment" WHERE id = ?', [note])) === null,
    { what: 'the removal of the task and its dependants' },
  );
  assert.equal(await localCount('Task'), serverCount('Task'));
});

test('after a reconnect the peer catches up on changes made while it was away', async () => {
  const before = await localCount('Deal');
  await peer.db.disconnect();
  const other = await login(server, EXECUTOR);
  const deal = randomUUID();
  await write(server, other.token, [{ op: 'PUT', table: 'Deal', id: deal, data: { title: 'Пока вы были офлайн', budget: 1000 } }]);
  await peer.connect();
  await waitFor(async () => (await peer.db.getOptional('SELECT id FROM "Deal" WHERE id = ?', [deal])) !== null, {
    what: 'the deal made while disconnected',
  });
  assert.equal(await localCount('Deal'), before + 1);
  assert.equal(peer.db.currentStatus.connected, true);
});

test('near token expiry the SDK fetches a new token and keeps syncing', async () => {
  // Tokens of 40 s with keepalives every 5 s: the SDK sees token_expires_in ≤ 30 after about
  // 10 s, asks the token endpoint again and reconnects with the new token.
  const short = await startServer({ args: ['--sync-token-ttl', '40', '--keepalive', '5'] });
  const shortPeer = await openPeer({ baseUrl: short.url, email: EXECUTOR, password: DEMO_PASSWORD });
  try {
    await shortPeer.connect();
    await shortPeer.db.waitForFirstSync();
    const fetched = shortPeer.connector.counters.credentials;
    await waitFor(() => shortPeer.connector.counters.credentials > fetched, { timeoutMs: 30000, what: 'a token refresh' });
    const colleague = await login(short, OWNER);
    const id = randomUUID();
    await write(short, colleague.token, [{ op: 'PUT', table: 'Lead', id, data: { name: 'После обновления токена' } }]);
    await waitFor(async () => (await shortPeer.db.getOptional('SELECT id FROM "Lead" WHERE id = ?', [id])) !== null, {
      what: 'a change after the token refresh',
    });
  } finally {
    await shortPeer.close();
    await short.stop();
  }
});
