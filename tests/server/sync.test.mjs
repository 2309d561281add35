// Sync token and sync service: the lines the PowerSync client depends on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, call, login, syncToken, write, openStream, forgeToken, decodeToken, uuid, OWNER, EXECUTOR, MARKETING_MANAGER,
  serverBinary,
} from './helpers.mjs';
import { spawnSync } from 'node:child_process';

let server;
before(async () => (server = await startServer()));
after(() => server.stop());

const sum32 = (values) => values.reduce((a, b) => (a + b) >>> 0, 0);
const kinds = (stream) => stream.lines.map((l) => Object.keys(l)[0]);

test('the sync token is an HS256 JWT with kid, sub, aud, iat, exp and the workspace', async () => {
  const session = await login(server, OWNER);
  const token = await syncToken(server, session.token);
  const { header, payload } = decodeToken(token);
  assert.equal(header.alg, 'HS256');
  assert.match(header.kid, /^velmora-[0-9a-f]{12}$/);
  assert.equal(payload.sub, session.user.id);
  assert.equal(payload.aud, 'velmora-sync');
  assert.equal(payload.parameters.organizationId, session.user.organizationId);
  assert.ok(payload.exp > payload.iat && payload.exp - payload.iat <= 86400);
  assert.ok(Math.abs(payload.iat - Date.now() / 1000) < 60);
});

test('a first stream: checkpoint, data with string op ids and string data, complete; checksums add up', async () => {
  const session = await login(server, OWNER);
  const stream = await openStream(server, await syncToken(server, session.token));
  try {
    assert.equal(stream.response.status, 200);
    assert.equal(stream.response.headers.get('content-type'), 'application/x-ndjson');
    await stream.until((l) => 'checkpoint_complete' in l);
    assert.equal(kinds(stream)[0], 'checkpoint');
    const checkpoint = stream.lines[0].checkpoint;
    assert.equal(typeof checkpoint.last_op_id, 'string');
    assert.equal(checkpoint.buckets.length, 1);
    const ops = stream.ops();
    assert.equal(ops.length, checkpoint.buckets[0].count);
    for (const op of ops) {
      assert.equal(typeof op.op_id, 'string');
      if (op.op === 'PUT') assert.equal(typeof op.data, 'string');
      assert.ok(Number.isInteger(op.checksum) && op.checksum >= 0 && op.checksum < 2 ** 32);
    }
    const ids = ops.map((o) => BigInt(o.op_id));
    assert.ok(ids.every((id, i) => i === 0 || id > ids[i - 1]), 'op ids strictly increase');
    assert.equal(String(ids.at(-1)), checkpoint.last_op_id);
    assert.equal(sum32(ops.map((o) => o.checksum)), checkpoint.buckets[0].checksum);
    const complete = stream.lines.find((l) => 'checkpoint_complete' in l).checkpoint_complete;
    assert.equal(complete.last_op_id, checkpoint.last_op_id);
    // Every row of the workspace arrives once, and only rows of this workspace.
    const expected = server.sql(
      `SELECT count(*) AS n FROM record WHERE organization_id = '${session.user.organizationId}' AND data IS NOT NULL`,
    )[0].n;
    assert.equal(ops.filter((o) => o.op === 'PUT').length, expected);
  } finally {
    stream.close();
  }
});

test('a stream of workspace A never carries rows of workspace B', async () => {
  const a = await login(server, OWNER);
  const b = await login(server, MARKETING_MANAGER);
  assert.notEqual(a.user.organizationId, b.user.organizationId);
  const bIds = new Set(
    server.sql(`SELECT id FROM record WHERE organization_id = '${b.user.organizationId}'`).map((r) => r.id),
  );
  const stream = await openStream(server, await syncToken(server, a.token));
  try {
    await stream.until((l) => 'checkpoint_complete' in l);
    // A change in B while A's stream is open must not reach A either.
    const companyB = uuid();
    await write(server, b.token, [{ op: 'PUT', table: 'Company', id: companyB, data: { name: 'Только для B' } }]);
    const companyA = uuid();
    await write(server, a.token, [{ op: 'PUT', table: 'Company', id: companyA, data: { name: 'Для A' } }]);
    await stream.until((l) => 'data' in l && l.data.data.some((o) => o.object_id === companyA));
    const ops = stream.ops();
    assert.ok(ops.length > 100);
    for (const op of ops) {
      assert.ok(!bIds.has(op.object_id) && op.object_id !== companyB, `leaked ${op.object_type} ${op.object_id}`);
      if (op.data) assert.equal(JSON.parse(op.data).organizationId, a.user.organizationId);
    }
    for (const line of stream.lines.filter((l) => 'data' in l)) assert.equal(line.data.bucket, stream.lines[0].checkpoint.buckets[0].bucket);
  } finally {
    stream.close();
  }
});

test('a commit reaches an open stream as checkpoint_diff, the new ops and checkpoint_complete', async () => {
  const session = await login(server, OWNER);
  const stream = await openStream(server, await syncToken(server, session.token));
  try {
    await stream.until((l) => 'checkpoint_complete' in l);
    const first = stream.lines[0].checkpoint;
    const before = stream.lines.length;
    const id = uuid();
    const r = await write(server, session.token, [
      { op: 'PUT', table: 'Task', id, data: { title: 'Живая задача', status: 'TODO' } },
      { op: 'PATCH', table: 'Task', id, data: { priority: 'HIGH' } },
    ]);
    assert.equal(r.status, 200);
    await stream.until((l) => stream.lines.indexOf(l) >= before && 'checkpoint_complete' in l);
    const tail = stream.lines.slice(before);
    assert.deepEqual(tail.map((l) => Object.keys(l)[0]), ['checkpoint_diff', 'data', 'checkpoint_complete']);
    const diff = tail[0].checkpoint_diff;
    assert.deepEqual(diff.removed_buckets, []);
    // One upload is one net change per row: the client sees the final row once.
    const ops = tail[1].data.data;
    assert.deepEqual(ops.map((o) => o.op), ['PUT']);
    assert.deepEqual(JSON.parse(ops[0].data), {
      title: 'Живая задача', status: 'TODO', priority: 'HIGH', organizationId: session.user.organizationId,
    });
    assert.equal(diff.updated_buckets[0].checksum, (first.buckets[0].checksum + ops[0].checksum) >>> 0);
    assert.equal(tail[2].checkpoint_complete.last_op_id, diff.last_op_id);

    // A later change supersedes that op; a new client then gets a checksum-only MOVE in its
    // place, and the bucket checksum still is the sum of everything it receives.
    const mark = stream.lines.length;
    await write(server, session.token, [{ op: 'PATCH', table: 'Task', id, data: { status: 'DONE' } }]);
    await stream.until((l) => stream.lines.indexOf(l) >= mark && 'checkpoint_complete' in l);
    const fresh = await openStream(server, await syncToken(server, session.token), { client_id: 'fresh' });
    await fresh.until((l) => 'checkpoint_complete' in l);
    const all = fresh.ops();
    const moved = all.find((o) => o.op_id === ops[0].op_id);
    assert.deepEqual(moved, { op_id: ops[0].op_id, op: 'MOVE', data: null, checksum: ops[0].checksum });
    assert.equal(sum32(all.map((o) => o.checksum)), fresh.lines[0].checkpoint.buckets[0].checksum);
    assert.equal(all.filter((o) => o.object_id === id).length, 1);
    fresh.close();
  } finally {
    stream.close();
  }
});

test('a reconnect with the bucket position gets only newer ops, and the same checksum', async () => {
  const session = await login(server, OWNER);
  const jwt = await syncToken(server, session.token);
  const first = await openStream(server, jwt);
  await first.until((l) => 'checkpoint_complete' in l);
  first.close();
  const { bucket } = first.lines[0].checkpoint.buckets[0];
  const position = first.lines[0].checkpoint.last_op_id;
  const id = uuid();
  await write(server, session.token, [{ op: 'PUT', table: 'Lead', id, data: { name: 'После переподключения' } }]);
  const second = await openStream(server, jwt, { buckets: [{ name: bucket, after: position }] });
  try {
    await second.until((l) => 'checkpoint_complete' in l);
    const ops = second.ops();
    assert.deepEqual(ops.map((o) => o.object_id), [id]);
    assert.ok(BigInt(ops[0].op_id) > BigInt(position));
    const expected = (first.lines[0].checkpoint.buckets[0].checksum + ops[0].checksum) >>> 0;
    assert.equal(second.lines[0].checkpoint.buckets[0].checksum, expected);
  } finally {
    second.close();
  }
});

test('write-checkpoint2.json counts per client and the stream carries it, even with no row change', async () => {
  const session = await login(server, OWNER);
  const jwt = await syncToken(server, session.token);
  const stream = await openStream(server, jwt, { client_id: 'device-1' });
  try {
    await stream.until((l) => 'checkpoint_complete' in l);
    const ask = (client) =>
      fetch(`${server.url}/powersync/write-checkpoint2.json?client_id=${client}`, { headers: { Authorization: `Token ${jwt}` } })
        .then((r) => r.json());
    const one = await ask('device-1');
    const two = await ask('device-1');
    const other = await ask('device-2');
    assert.deepEqual(one, { data: { write_checkpoint: '1' } });
    assert.deepEqual(two, { data: { write_checkpoint: '2' } });
    assert.deepEqual(other, { data: { write_checkpoint: '1' } });
    const diff = await stream.until((l) => l.checkpoint_diff?.write_checkpoint === '2');
    assert.deepEqual(diff.checkpoint_diff.updated_buckets, []);
    const at = stream.lines.indexOf(diff);
    await stream.until((l) => stream.lines.indexOf(l) > at && 'checkpoint_complete' in l);
    // A new stream of the same client starts with the write checkpoint in its checkpoint.
    const again = await openStream(server, jwt, { client_id: 'device-1' });
    const cp = await again.until((l) => 'checkpoint' in l);
    assert.equal(cp.checkpoint.write_checkpoint, '2');
    again.close();

    const missing = await fetch(`${server.url}/powersync/write-checkpoint2.json`, { headers: { Authorization: `Token ${jwt}` } });
    assert.equal(missing.status, 400);
  } finally {
    stream.close();
  }
});

test('sync endpoints refuse bad tokens with the 401 error shape', async () => {
  const session = await login(server, OWNER);
  const good = await syncToken(server, session.token);
  const { header, payload } = decodeToken(good);
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: payload.sub, parameters: payload.parameters };
  const cases = [
    ['no token', null],
    ['not a JWT', 'abc'],
    ['bad signature', good.slice(0, -4) + (good.endsWith('AAAA') ? 'BBBB' : 'AAAA')],
    ['other key', forgeToken('another-secret-another-secret-123', { header: { kid: header.kid }, payload: claims })],
    ['wrong audience', forgeToken(server.secret, { header: { kid: header.kid }, payload: { ...claims, aud: 'someone-else' } })],
    ['expired', forgeToken(server.secret, { header: { kid: header.kid }, payload: { ...claims, iat: now - 7200, exp: now - 3600 } })],
    ['unknown kid', forgeToken(server.secret, { header: { kid: 'other' }, payload: claims })],
    ['alg none', `${Buffer.from('{"alg":"none","kid":"' + header.kid + '"}').toString('base64url')}.${good.split('.')[1]}.`],
    ['lifetime over a day', forgeToken(server.secret, { header: { kid: header.kid }, payload: { ...claims, exp: now + 2 * 86400 } })],
    ['unknown user', forgeToken(server.secret, { header: { kid: header.kid }, payload: { ...claims, sub: 'nobody' } })],
    ['user of another workspace', forgeToken(server.secret, { header: { kid: header.kid }, payload: { ...claims, parameters: { organizationId: 'x' } } })],
  ];
  // The forge helper itself makes valid tokens: a positive control.
  const control = forgeToken(server.secret, { header: { kid: header.kid }, payload: claims });
  const ok = await openStream(server, control);
  assert.equal(ok.response.status, 200);
  ok.close();
  for (const [name, token] of cases) {
    const headers = token === null ? {} : { Authorization: `Token ${token}` };
    const stream = await fetch(`${server.url}/powersync/sync/stream`, { method: 'POST', headers, body: '{}' });
    assert.equal(stream.status, 401, name);
    const body = await stream.json();
    assert.equal(body.error.status, 401, name);
    assert.match(body.error.code, /^PSYNC_S21\d\d$/, name);
    const wc = await fetch(`${server.url}/powersync/write-checkpoint2.json?client_id=x`, { headers });
    assert.equal(wc.status, 401, name);
  }
});

test('keepalives count down the token lifetime; at expiry the stream says 0 and ends', async () => {
  const short = await startServer({ args: ['--keepalive', '1', '--sync-token-ttl', '5'] });
  try {
    const session = await login(short, OWNER);
    const stream = await openStream(short, await syncToken(short, session.token));
    await stream.until((l) => l.token_expires_in === 0, 12000);
    await stream.until(() => stream.ended, 3000).catch(() => {});
    assert.ok(stream.ended, 'the response ended after token_expires_in 0');
    const values = stream.lines.filter((l) => 'token_expires_in' in l).map((l) => l.token_expires_in);
    assert.ok(values.length >= 2, JSON.stringify(values));
    assert.ok(values.every((v, i) => i === 0 || v <= values[i - 1]));
    assert.equal(values.at(-1), 0);
    assert.equal(kinds(stream).at(-1), 'token_expires_in');
  } finally {
    await short.stop();
  }
});

test('switching a member off ends their open stream within a second and their sessions for good', async () => {
  const session = await login(server, EXECUTOR);
  const jwt = await syncToken(server, session.token);
  const stream = await openStream(server, jwt);
  await stream.until((l) => 'checkpoint_complete' in l);
  const owners = await openStream(server, await syncToken(server, (await login(server, OWNER)).token));
  await owners.until((l) => 'checkpoint_complete' in l);
  const setMember = (active) =>
    spawnSync(serverBinary, ['--db', server.db, 'set-member', '--email', EXECUTOR, '--workspace', session.user.organizationName, '--active', active], { encoding: 'utf8' });

  const started = Date.now();
  const off = setMember('0');
  assert.equal(off.status, 0, off.stderr);
  await stream.until(() => stream.ended, 3000).catch(() => {});
  assert.ok(stream.ended, 'the stream of the switched-off member ended');
  assert.ok(Date.now() - started < 1500, `ended after ${Date.now() - started} ms`);
  assert.ok(!owners.ended, 'the other members keep their streams');
  for (const [path, method] of [['/api/desktop/workspaces', 'GET'], ['/api/powersync/token', 'GET'], ['/api/powersync/write', 'POST']])
    assert.equal((await call(server, path, { method, token: session.token, body: method === 'POST' ? { ops: [] } : undefined })).status, 401, path);
  assert.equal((await openStream(server, jwt)).response.status, 401);

  // Switched on again, the member signs in anew; the old session stays over.
  assert.equal(setMember('1').status, 0);
  assert.equal((await call(server, '/api/desktop/workspaces', { token: session.token })).status, 401);
  assert.equal((await login(server, EXECUTOR)).user.id, session.user.id);
  owners.close();
});

test('a malformed stream request is refused without harming other streams', async () => {
  const session = await login(server, OWNER);
  const jwt = await syncToken(server, session.token);
  for (const body of ['not json', '[1,2]']) {
    const r = await fetch(`${server.url}/powersync/sync/stream`, {
      method: 'POST',
      headers: { Authorization: `Token ${jwt}` },
      body,
    });
    assert.equal(r.status, 400);
  }
  const stream = await openStream(server, jwt, { buckets: [{ name: 'workspace["other"]', after: 'zz' }, 7] });
  await stream.until((l) => 'checkpoint_complete' in l);
  stream.close();
});
