// The native client against a scripted sync service (node:http on loopback) for what
// velmora-server never does: malformed lines, a BSON answer, token expiry at once, a page whose
// uploads never take the first entry. Each case also checks the request the client sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startHost, waitFor, schema } from './lib/host.mjs';

const RETRY_MS = 400;

// Each stream request takes the next script: {status?, type?, lines: [...], end?: bool}.
function scriptedService() {
  const service = { requests: [], scripts: [], checkpoints: 0 };
  const server = http.createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    const at = Date.now();
    if (req.url.startsWith('/write-checkpoint2.json')) {
      service.checkpoints++;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ data: { write_checkpoint: String(service.checkpoints) } }));
    }
    service.requests.push({ at, headers: req.headers, body: JSON.parse(body) });
    const script = service.scripts.shift() ?? { lines: [] };
    res.writeHead(script.status ?? 200, { 'Content-Type': script.type ?? 'application/x-ndjson' });
    res.flushHeaders();
    for (const line of script.lines) res.write(typeof line === 'string' ? line + '\n' : JSON.stringify(line) + '\n');
    if (script.end || (script.status ?? 200) !== 200) res.end();
    else req.on('close', () => res.end()); // stays open, as a real stream does
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      service.url = `http://127.0.0.1:${server.address().port}`;
      service.close = () => new Promise((r) => server.close(r));
      server.closeAllConnections && (service.drop = () => server.closeAllConnections());
      resolve(service);
    }),
  );
}

const put = (opId, id, name) => ({
  op_id: String(opId), op: 'PUT', object_type: 'Company', object_id: id, data: JSON.stringify({ name }), checksum: opId * 1000,
});

let service;
let host;
before(async () => {
  service = await scriptedService();
  host = startHost();
});
after(async () => {
  await host?.close();
  service.drop?.();
  await service?.close();
});

// A database of the host whose page answers credentials with a fixed token and uploads with `upload`.
async function open(name, { upload = async () => {} } = {}) {
  await host.call('open', { name, schema });
  const state = { status: null, statuses: [], credentials: 0, uploadCalls: 0 };
  host.on(async (event, payload) => {
    if (payload?.db !== name) return;
    if (event === 'db.status') {
      state.status = payload.status;
      state.statuses.push(payload.status);
    } else if (event === 'db.credentialsNeeded') {
      state.credentials++;
      await host.call('credentials', { db: name, request: payload.request, endpoint: service.url, token: `token-${state.credentials}` });
    } else if (event === 'db.uploadNeeded') {
      state.uploadCalls++;
      await upload();
      await host.call('uploadDone', { db: name, request: payload.request });
    }
  });
  return state;
}

test('the request asks for NDJSON, names the client and resumes after the stored ops', async () => {
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '2', buckets: [{ bucket: 'b', checksum: 3000 }] } }, { data: { bucket: 'b', data: [put(1, 'c1', 'A'), put(2, 'c2', 'B')] } }, { checkpoint_complete: { last_op_id: '2' } }], end: true });
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '2', buckets: [{ bucket: 'b', checksum: 3000 }] } }, { checkpoint_complete: { last_op_id: '2' } }] });
  const first = service.requests.length;
  const state = await open('request.db');
  await host.call('connect', { db: 'request.db', options: { retryDelayMs: RETRY_MS } });
  await waitFor(() => service.requests.length >= first + 2, { what: 'the reconnect after the stream ended' });
  const [a, b] = service.requests.slice(first);
  assert.equal(a.headers.accept, 'application/x-ndjson');
  assert.equal(a.headers.authorization, 'Token token-1');
  assert.equal(a.headers['content-type'], 'application/json');
  assert.deepEqual(a.body.buckets, []);
  assert.match(a.body.client_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(b.body.client_id, a.body.client_id);
  assert.deepEqual(b.body.buckets, [{ name: 'b', after: '2' }]);
  // The same token is used again after the service merely ended the stream, and the next
  // attempt waited the retry delay (never less than 90 % of it).
  assert.equal(b.headers.authorization, 'Token token-1');
  assert.ok(b.at - a.at >= RETRY_MS * 0.9, `reconnected after ${b.at - a.at} ms`);
  assert.equal(state.credentials, 1);
  await host.call('disconnect', { db: 'request.db' });
});

test('a malformed line ends the stream with a clear log line, applies nothing, and the client retries', async () => {
  service.scripts.push({
    lines: [{ checkpoint: { last_op_id: '1', buckets: [{ bucket: 'b', checksum: 1000 }] } }, { data: { bucket: 'b', data: [put(1, 'c1', 'A')] } }, '{"checkpoint_complete":{"last_op_id":1}}'],
  });
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '1', buckets: [{ bucket: 'b', checksum: 1000 }] } }, { checkpoint_complete: { last_op_id: '1' } }] });
  const first = service.requests.length;
  const state = await open('malformed.db');
  await host.call('connect', { db: 'malformed.db', options: { retryDelayMs: RETRY_MS } });
  await waitFor(() => state.statuses.some((s) => /op id as a string/.test(s.dataFlowStatus.downloadError ?? '')), { what: 'the protocol error in the status' });
  assert.match(host.stderr(), /\[sync\].*Sync protocol error: invalid text line \(\d+ bytes\): checkpoint_complete\.last_op_id: expected an op id as a string/);
  // Nothing of the unfinished checkpoint became visible; the retry completes it.
  await waitFor(() => service.requests.length >= first + 2, { what: 'the retry' });
  assert.deepEqual(service.requests[first + 1].body.buckets, [{ name: 'b', after: '1' }]);
  await waitFor(() => state.status?.hasSynced, { what: 'the checkpoint after the retry' });
  const r = await host.call('getAll', { db: 'malformed.db', sql: 'SELECT name FROM "Company"', params: [] });
  assert.deepEqual(r.rows, [['A']]);
  await host.call('disconnect', { db: 'malformed.db' });
});

test('a BSON answer is refused with a clear error', async () => {
  service.scripts.push({ type: 'application/vnd.powersync.bson-stream', lines: [] });
  const state = await open('bson.db');
  await host.call('connect', { db: 'bson.db', options: { retryDelayMs: 5000 } });
  await waitFor(() => /NDJSON only/.test(state.status?.dataFlowStatus.downloadError ?? ''), { what: 'the BSON refusal' });
  assert.equal(state.status.connected, false);
  await host.call('disconnect', { db: 'bson.db' });
});

test('token_expires_in 0 drops the token: the next attempt fetches new credentials', async () => {
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '0', buckets: [] } }, { token_expires_in: 0 }] });
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '0', buckets: [] } }, { checkpoint_complete: { last_op_id: '0' } }] });
  const first = service.requests.length;
  const state = await open('expiry.db');
  await host.call('connect', { db: 'expiry.db', options: { retryDelayMs: RETRY_MS } });
  await waitFor(() => service.requests.length >= first + 2, { what: 'the second attempt' });
  assert.equal(service.requests[first].headers.authorization, 'Token token-1');
  assert.equal(service.requests[first + 1].headers.authorization, 'Token token-2');
  assert.ok(service.requests[first + 1].at - service.requests[first].at >= RETRY_MS * 0.9);
  await host.call('disconnect', { db: 'expiry.db' });
});

test('an uploadData that leaves the first entry in place is delayed, then asked again', async () => {
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '0', buckets: [] } }, { checkpoint_complete: { last_op_id: '0' } }] });
  const state = await open('stuck.db');
  await host.call('execute', { db: 'stuck.db', sql: 'INSERT INTO "Company" (id, name) VALUES (?, ?)', params: ['local', 'x'] });
  await host.call('connect', { db: 'stuck.db', options: { retryDelayMs: RETRY_MS, crudUploadThrottleMs: 0 } });
  await waitFor(() => state.statuses.some((s) => s.dataFlowStatus.uploadError === 'Delaying due to previously encountered CRUD item.'), {
    what: 'the delaying upload error',
  });
  await waitFor(() => state.uploadCalls >= 2, { what: 'a second upload call' });
  assert.equal((await host.call('getUploadQueueStats', { db: 'stuck.db' })).count, 1);
  await host.call('disconnect', { db: 'stuck.db' });
});

test('a reloaded page that connects again is asked anew for what the old page never answered', async () => {
  service.scripts.push({ lines: [{ checkpoint: { last_op_id: '0', buckets: [] } }, { checkpoint_complete: { last_op_id: '0' } }] });
  const name = 'reload.db';
  await host.call('open', { name, schema });
  const asked = [];
  let answering = false; // the first page is gone before it answers
  host.on(async (event, payload) => {
    if (payload?.db !== name || event !== 'db.credentialsNeeded') return;
    asked.push(payload.request);
    if (answering) await host.call('credentials', { db: name, request: payload.request, endpoint: service.url, token: 't' });
  });
  let status = null;
  host.on((event, payload) => {
    if (payload?.db === name && event === 'db.status') status = payload.status;
  });
  await host.call('connect', { db: name, options: { retryDelayMs: RETRY_MS } });
  await waitFor(() => asked.length === 1, { what: 'the first request' });
  answering = true;
  const first = service.requests.length;
  await host.call('connect', { db: name });
  // A late answer to the old request is not taken.
  await host.call('credentials', { db: name, request: asked[0], endpoint: service.url, token: 'stale' });
  await waitFor(() => status?.hasSynced, { what: 'the sync through the new page' });
  assert.equal(asked.length, 2);
  assert.ok(asked[1] > asked[0]);
  assert.deepEqual(service.requests.slice(first).map((r) => r.headers.authorization), ['Token t']);
  await host.call('disconnect', { db: name });
});
