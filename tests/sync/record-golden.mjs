// Records the golden stream transcripts of native/sync/testdata from a real velmora-server:
//
//   VELMORA_BUILD_DIR=$PWD/build node tests/sync/record-golden.mjs
//
//   demo-live.ndjson    a first sync of the demo workspace, then live changes by another member
//                       (a new company, a renamed deal, a deleted contact) with keepalives between
//   demo-fresh.ndjson   a first sync of another client after those changes (superseded ops as MOVE)
//   demo-expected.json  the server's rows per table at the end, and the changed rows
//
// Both transcripts must end in the same tables, equal to the server's (native/sync/golden_test.cpp).
import { writeFileSync, mkdirSync } from 'node:fs';
import { login, syncToken, write, OWNER } from '../server/helpers.mjs';
import { startSyncServer, serverRows } from './lib/server.mjs';
import { tableNames } from './lib/host.mjs';

const out = new URL('../../native/sync/testdata/', import.meta.url);
mkdirSync(out, { recursive: true });

async function record(server, jwt, clientId, until) {
  const controller = new AbortController();
  const response = await fetch(server.url + '/powersync/sync/stream', {
    method: 'POST',
    headers: { Authorization: `Token ${jwt}`, 'Content-Type': 'application/json', Accept: 'application/x-ndjson' },
    body: JSON.stringify({ buckets: [], include_checksum: true, raw_data: true, client_id: clientId }),
    signal: controller.signal,
  });
  const chunks = [];
  const text = () => Buffer.concat(chunks).toString('utf8');
  const reading = (async () => {
    try {
      for await (const chunk of response.body) chunks.push(Buffer.from(chunk));
    } catch {
      // aborted
    }
  })();
  await until(text);
  controller.abort();
  await reading;
  return Buffer.concat(chunks);
}

const completes = (text) => (text.match(/"checkpoint_complete"/g) ?? []).length;
const wait = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(check) {
  for (let i = 0; i < 400 && !check(); i++) await wait(25);
  if (!check()) throw new Error('timed out while recording');
}

const server = await startSyncServer({ args: ['--keepalive', '1'] });
try {
  const owner = await login(server, OWNER);
  const admin = await login(server, 'dmitry@kedr.example');
  const organizationId = owner.user.organizationId;
  const jwt = await syncToken(server, owner.token);
  const deal = [...serverRows(server, organizationId, 'Deal')][0];
  const contact = [...serverRows(server, organizationId, 'Contact')][0];

  const live = await record(server, jwt, 'golden-live', async (text) => {
    await waitFor(() => completes(text()) >= 1);
    await wait(1200); // a keepalive line
    const steps = [
      [{ op: 'PUT', table: 'Company', id: 'golden-company', data: { name: 'Золотая', industry: 'Запись' } }],
      [{ op: 'PATCH', table: 'Deal', id: deal[0], data: { title: 'Переименована для записи' } }],
      [{ op: 'DELETE', table: 'Contact', id: contact[0], data: null }],
    ];
    for (const [i, ops] of steps.entries()) {
      const r = await write(server, admin.token, ops);
      if (r.status !== 200) throw new Error(`write ${i}: ${r.status} ${r.text}`);
      await waitFor(() => completes(text()) >= 2 + i);
    }
    await wait(1200);
  });
  const fresh = await record(server, jwt, 'golden-fresh', async (text) => waitFor(() => completes(text()) >= 1));

  const expected = { counts: {}, rows: {} };
  for (const t of tableNames) expected.counts[t] = serverRows(server, organizationId, t).size;
  expected.rows = {
    company: serverRows(server, organizationId, 'Company').get('golden-company'),
    deal: { id: deal[0], title: serverRows(server, organizationId, 'Deal').get(deal[0]).title },
    removedContact: contact[0],
  };
  writeFileSync(new URL('demo-live.ndjson', out), live);
  writeFileSync(new URL('demo-fresh.ndjson', out), fresh);
  writeFileSync(new URL('demo-expected.json', out), JSON.stringify(expected, null, 1) + '\n');
  console.log(`recorded ${live.length} + ${fresh.length} bytes`);
} finally {
  await server.stop();
}
