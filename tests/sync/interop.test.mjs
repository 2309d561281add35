// Interoperability: our native client and the official PowerSync Node SDK (@powersync/node
// 1.1.0, from tests/peer) sync the same workspace from one velmora-server while both write, in a
// few random interleavings. Once both queues are empty and the streams have settled, the visible
// tables of both equal the server's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { login, DEMO_PASSWORD, OWNER } from '../server/helpers.mjs';
import { openPeer } from '../peer/peer.mjs';
import { startHost, openSynced, waitFor, tableNames } from './lib/host.mjs';
import { startSyncServer, serverRows } from './lib/server.mjs';

const ADMIN = 'dmitry@kedr.example'; // same workspace as OWNER, another member

// Small seeded generator, so a failing interleaving can be replayed.
function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

let server;
let host;
let ours;
let peer;
let organizationId;
before(async () => {
  server = await startSyncServer();
  host = startHost();
  const session = await login(server, OWNER);
  organizationId = session.user.organizationId;
  ours = await openSynced(host, { name: 'ours.db', baseUrl: server.url, sessionToken: session.token });
  await ours.connect();
  peer = await openPeer({ baseUrl: server.url, email: ADMIN, password: DEMO_PASSWORD, connectOptions: { crudUploadThrottleMs: 20 } });
  await peer.connect();
  await waitFor(() => ours.state.status?.hasSynced, { what: 'our first sync' });
  await peer.db.waitForFirstSync();
});
after(async () => {
  await peer?.close();
  await host?.close();
  await server?.stop();
});

// The two sides as one interface for the random writer.
const side = (name) =>
  name === 'ours'
    ? { execute: (sql, params) => ours.execute(sql, params), getAll: (sql, params) => ours.getAll(sql, params) }
    : { execute: (sql, params) => peer.db.execute(sql, params), getAll: (sql, params) => peer.db.getAll(sql, params) };

const compared = {
  Company: ['name', 'industry'],
  Contact: ['firstName', 'companyId'],
};

async function localView(getAll, table) {
  const columns = compared[table];
  const rows = await getAll(`SELECT id, ${columns.map((c) => `"${c}"`).join(', ')} FROM "${table}"`);
  return new Map(rows.map((r) => [r.id, JSON.stringify(columns.map((c) => r[c] ?? null))]));
}

function serverView(table) {
  const columns = compared[table];
  const rows = serverRows(server, organizationId, table);
  return new Map([...rows].map(([id, data]) => [id, JSON.stringify(columns.map((c) => data[c] ?? null))]));
}

const sorted = (map) => [...map].sort(([a], [b]) => (a < b ? -1 : 1));

async function counts(getAll) {
  const out = {};
  for (const t of tableNames) out[t] = (await getAll(`SELECT count(*) AS n FROM "${t}"`))[0].n;
  return out;
}

for (const seed of [11, 23, 47]) {
  test(`interleaving ${seed}: both clients end with the server's tables`, async () => {
    const next = random(seed);
    const pick = (list) => list[Math.floor(next() * list.length)];
    const created = [];
    for (let step = 0; step < 14; step++) {
      const who = next() < 0.5 ? 'ours' : 'peer';
      const db = side(who);
      const kind = pick(['insert', 'insert', 'update', 'update', 'delete', 'contact']);
      if (kind === 'insert' || created.length === 0) {
        const id = randomUUID();
        await db.execute('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [id, `${who}-${seed}-${step}`, pick(['IT', 'Retail', null])]);
        created.push(id);
      } else if (kind === 'update') {
        const companies = await db.getAll('SELECT id FROM "Company" ORDER BY id');
        const target = pick(companies.map((c) => c.id));
        await db.execute('UPDATE "Company" SET name = ? WHERE id = ?', [`${who} renamed ${seed}-${step}`, target]);
      } else if (kind === 'delete') {
        const id = created.splice(Math.floor(next() * created.length), 1)[0];
        await db.execute('DELETE FROM "Company" WHERE id = ?', [id]);
      } else {
        await db.execute('INSERT INTO "Contact" (id, firstName, companyId) VALUES (?, ?, ?)', [randomUUID(), `${who}-${step}`, pick(created)]);
      }
      await new Promise((r) => setTimeout(r, Math.floor(next() * 120)));
    }

    await waitFor(async () => (await ours.queueCount()) === 0 && (await peer.db.getUploadQueueStats()).count === 0, {
      what: 'both queues to drain',
      timeoutMs: 30000,
    });
    for (const table of Object.keys(compared)) {
      const expected = sorted(serverView(table));
      await waitFor(
        async () =>
          JSON.stringify(sorted(await localView((s, p) => ours.getAll(s, p), table))) === JSON.stringify(expected) &&
          JSON.stringify(sorted(await localView((s, p) => peer.db.getAll(s, p), table))) === JSON.stringify(expected),
        { what: `${table} to settle on both sides`, timeoutMs: 30000 },
      ).catch(async (error) => {
        assert.deepEqual(sorted(await localView((s, p) => ours.getAll(s, p), table)), expected, `ours, ${table}`);
        assert.deepEqual(sorted(await localView((s, p) => peer.db.getAll(s, p), table)), expected, `peer, ${table}`);
        throw error;
      });
    }
    const serverCounts = Object.fromEntries(tableNames.map((t) => [t, serverRows(server, organizationId, t).size]));
    assert.deepEqual(await counts((s, p) => ours.getAll(s, p)), serverCounts);
    assert.deepEqual(await counts((s, p) => peer.db.getAll(s, p)), serverCounts);
  });
}
