// The server under hostile or heavy load: sign-in throttling and the bounded password-check
// queue, body limits by credentials and nesting, a reconnect storm, and a 100,000-row import.
// Loopback only; counts and times are bounded.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connect as tlsConnect } from 'node:tls';
import { waitFor } from '../sync/lib/host.mjs';
import { startServer, call, login, write, uuid, openStream, syncToken, DEMO_PASSWORD, OWNER, EXECUTOR } from './helpers.mjs';

const signIn = (server, email, password) => call(server, '/api/desktop/login', { method: 'POST', body: { email, password } });

test('failed sign-ins slow the next attempts down, alike for a wrong password and an unknown address', async () => {
  const server = await startServer();
  try {
    for (const email of [EXECUTOR, 'nobody@kedr.example']) {
      const statuses = [];
      for (let i = 0; i < 6; i++) statuses.push((await signIn(server, email, 'wrong-password')).status);
      // Five free attempts, then the sixth comes too soon.
      assert.deepEqual(statuses, [401, 401, 401, 401, 401, 429], email);
      const soon = await signIn(server, email, email === EXECUTOR ? DEMO_PASSWORD : 'x');
      assert.equal(soon.status, 429, `${email}: even the right password waits`);
      assert.equal(soon.json.error, 'Too many attempts');
      assert.equal(soon.headers.get('retry-after'), '1');
    }
    // The delay doubles with each further failure.
    await new Promise((resolve) => setTimeout(resolve, 1100));
    assert.equal((await signIn(server, EXECUTOR, 'wrong-password')).status, 401);
    assert.equal((await signIn(server, EXECUTOR, DEMO_PASSWORD)).headers.get('retry-after'), '2');
    await new Promise((resolve) => setTimeout(resolve, 2100));
    assert.equal((await signIn(server, EXECUTOR, DEMO_PASSWORD)).status, 200);
    // A success clears the account's count; another account was never slowed.
    assert.equal((await signIn(server, EXECUTOR, 'wrong-password')).status, 401);
    assert.equal((await signIn(server, OWNER, DEMO_PASSWORD)).status, 200);
  } finally {
    await server.stop();
  }
});

test('a flood of sign-ins is told to come back instead of queueing, and a real sign-in is answered soon after', async () => {
  const server = await startServer();
  try {
    const flood = await Promise.all(
      Array.from({ length: 120 }, (_, i) => signIn(server, `flood-${i}@evil.example`, 'x')),
    );
    const counts = {};
    for (const r of flood) counts[r.status] = (counts[r.status] ?? 0) + 1;
    assert.ok(counts[503] > 0, JSON.stringify(counts));
    assert.equal((counts[401] ?? 0) + (counts[503] ?? 0) + (counts[429] ?? 0), 120, JSON.stringify(counts));
    for (const r of flood.filter((x) => x.status === 503)) assert.equal(r.headers.get('retry-after'), '1');
    const started = Date.now();
    assert.equal((await signIn(server, OWNER, DEMO_PASSWORD)).status, 200);
    assert.ok(Date.now() - started < 5000, `the real sign-in took ${Date.now() - started} ms`);
  } finally {
    await server.stop();
  }
});

test('bodies: small without credentials, nesting refused before parsing', async () => {
  const server = await startServer();
  try {
    const owner = await login(server, OWNER);
    // 100 KB is fine for the write API of a signed-in member, too much without a session.
    const padding = 'x'.repeat(100_000);
    const ops = [{ op: 'PUT', table: 'Company', id: uuid(), data: { name: 'Большая', address: padding } }];
    assert.equal((await write(server, owner.token, ops)).status, 200);
    assert.equal((await write(server, 'not-a-session', ops)).status, 413);
    assert.equal((await call(server, '/api/desktop/login', { method: 'POST', raw: JSON.stringify({ email: padding, password: 'x' }) })).status, 413);
    // Signed in, other endpoints take 1 MiB at most.
    assert.equal((await call(server, '/api/desktop/notifications', { method: 'POST', token: owner.token, raw: `{"x":"${'y'.repeat(1_100_000)}"}` })).status, 413);

    for (const [name, raw, token] of [
      ['sign-in', `{"email":${'['.repeat(40)}${']'.repeat(40)},"password":"x"}`, undefined],
      ['write', `{"ops":${'['.repeat(30_000)}`, owner.token],
    ]) {
      const started = Date.now();
      const r = await call(server, name === 'write' ? '/api/powersync/write' : '/api/desktop/login', { method: 'POST', raw, token });
      assert.equal(r.status, 400, name);
      assert.equal(r.json.error, 'body nested too deeply', name);
      assert.ok(Date.now() - started < 1000, name);
    }
    // Brackets inside strings are text, not nesting.
    const text = '['.repeat(100);
    assert.equal((await write(server, owner.token, [{ op: 'PUT', table: 'Company', id: uuid(), data: { name: text } }])).status, 200);
  } finally {
    await server.stop();
  }
});

// One request on a fresh connection each (no pooling), as clients reconnecting after a restart.
function freshRequest(url) {
  return new Promise((resolve) => {
    const req = httpRequest(`${url}/api/desktop/workspaces`, { agent: false, headers: { Connection: 'close' } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', (error) => resolve(error.code ?? 'error'));
    req.setTimeout(15_000, () => req.destroy(new Error('timeout')));
    req.end();
  });
}

test('a reconnect storm of 400 clients at once is answered without failures', async () => {
  const server = await startServer({ demo: false });
  try {
    const started = Date.now();
    const statuses = await Promise.all(Array.from({ length: 400 }, () => freshRequest(server.url)));
    const elapsed = Date.now() - started;
    const failed = statuses.filter((s) => s !== 401);
    assert.deepEqual(failed, [], `failures: ${failed.slice(0, 5).join(', ')}`);
    assert.ok(elapsed < 10_000, `took ${elapsed} ms`);
  } finally {
    await server.stop();
  }
});

test('an import of 100,000 rows is one upload the server takes', async () => {
  const server = await startServer();
  try {
    const owner = await login(server, OWNER);
    const now = new Date().toISOString();
    const ops = Array.from({ length: 100_000 }, (_, i) => ({
      op: 'PUT',
      table: 'Contact',
      id: uuid(),
      data: {
        firstName: `Имя${i}`,
        lastName: `Фамилия-${i}`,
        email: `contact.${i}@import.example`,
        phone: `+7 900 ${String(i).padStart(7, '0')}`,
        position: 'Менеджер по закупкам',
        createdAt: now,
        updatedAt: now,
      },
    }));
    const body = JSON.stringify({ ops });
    assert.ok(body.length > 8 * 1024 * 1024, `the body is ${body.length} bytes`);
    const r = await call(server, '/api/powersync/write', { method: 'POST', token: owner.token, raw: body });
    assert.equal(r.status, 200, r.text);
    assert.equal(r.json.changed, 100_000);
    const [{ n }] = server.sql(`SELECT count(*) AS n FROM record WHERE tbl = 'Contact' AND json_extract(data, '$.email') LIKE '%@import.example'`);
    assert.equal(n, 100_000);
  } finally {
    await server.stop();
  }
});

// True while some connection holds the database's write lock: an upload is being applied.
const writeLocked = (db) =>
  new Promise((resolve) => {
    execFile('sqlite3', [db, 'BEGIN IMMEDIATE; ROLLBACK;'], (error, _out, stderr) => resolve(Boolean(error) && /locked|busy/i.test(stderr)));
  });

test('while a large upload is applied, other requests are answered before it, and writes of theirs wait for it without failing', async () => {
  const server = await startServer();
  try {
    const owner = await login(server, OWNER);
    const executor = await login(server, EXECUTOR);
    const jwt = await syncToken(server, executor.token);
    const now = new Date().toISOString();
    const ops = Array.from({ length: 60_000 }, (_, i) => ({
      op: 'PUT',
      table: 'Contact',
      id: uuid(),
      data: { firstName: `Имя${i}`, lastName: `Фамилия-${i}`, email: `bulk.${i}@import.example`, createdAt: now, updatedAt: now },
    }));
    const answered = [];
    const upload = call(server, '/api/powersync/write', { method: 'POST', token: owner.token, body: { ops } }).then((r) => {
      answered.push('upload');
      return r;
    });
    // The write lock is taken once the body is read and checked: from here the upload is being applied.
    await waitFor(async () => answered.includes('upload') || (await writeLocked(server.db)), { what: 'the upload applying', intervalMs: 5 });
    assert.deepEqual(answered, [], 'the upload was done before its apply could be seen');

    const track = (name, promise) =>
      promise.then((r) => {
        answered.push(name);
        return r;
      });
    // Requests that write (a session, a write checkpoint) wait for the lock; requests that read do not.
    const signIn = track('sign-in', call(server, '/api/desktop/login', { method: 'POST', body: { email: EXECUTOR, password: DEMO_PASSWORD } }));
    const checkpoint = track('checkpoint', call(server, '/powersync/write-checkpoint2.json?client_id=test-client', { headers: { Authorization: `Token ${jwt}` } }));
    const read = track('read', call(server, '/api/desktop/workspaces', { token: executor.token }));
    const stream = await openStream(server, jwt);
    await stream.until((l) => 'checkpoint_complete' in l);
    answered.push('stream');
    assert.equal((await read).status, 200);

    const done = await upload;
    assert.equal(done.status, 200, done.text);
    assert.equal(done.json.changed, 60_000);
    // Answered while the upload was still being applied.
    assert.deepEqual(answered.slice(0, answered.indexOf('upload')).filter((n) => n === 'read' || n === 'stream').sort(), ['read', 'stream'], answered.join(', '));
    assert.equal((await signIn).status, 200);
    assert.equal((await checkpoint).status, 200);
    // The stream opened during the apply gets the upload after it.
    await stream.until((l) => l.checkpoint_diff?.updated_buckets?.length > 0, 30_000);
    stream.close();
    const [{ n }] = server.sql(`SELECT count(*) AS n FROM record WHERE tbl = 'Contact' AND json_extract(data, '$.email') LIKE 'bulk.%'`);
    assert.equal(n, 60_000);
  } finally {
    await server.stop();
  }
});

test('an expired stream whose client stopped reading is cut off: its socket is closed', async () => {
  const server = await startServer({ args: ['--sync-token-ttl', '4', '--keepalive', '1'] });
  try {
    const owner = await login(server, OWNER);
    // Enough rows that the first checkpoint cannot fit in the socket buffers of a client that reads nothing.
    const bulk = 'x'.repeat(2000);
    for (let batch = 0; batch < 12; batch++) {
      const ops = Array.from({ length: 1000 }, () => ({ op: 'PUT', table: 'Company', id: uuid(), data: { name: 'Объём', address: bulk } }));
      assert.equal((await write(server, owner.token, ops)).status, 200);
    }
    const sockets = () =>
      readdirSync(`/proc/${server.child.pid}/fd`).filter((fd) => {
        try {
          return readlinkSync(`/proc/${server.child.pid}/fd/${fd}`).startsWith('socket:');
        } catch {
          return false;
        }
      }).length;
    const jwt = (await call(server, '/api/powersync/token', { token: owner.token })).json.token;
    await new Promise((resolve) => setTimeout(resolve, 200));
    const baseline = sockets();
    const url = new URL(server.url);
    const client = connect({ host: url.hostname, port: Number(url.port) });
    const body = JSON.stringify({ buckets: [], include_checksum: true, raw_data: true, client_id: 'slow' });
    client.write(`POST /powersync/sync/stream HTTP/1.1\r\nHost: x\r\nAuthorization: Token ${jwt}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    client.pause(); // reads nothing from here on
    await waitFor(() => sockets() === baseline + 1, { what: 'the stream open', timeoutMs: 5000 });
    // The token runs out after 4 s; the ended stream is given 5 s to drain, then cut.
    await waitFor(() => sockets() === baseline, { what: 'the socket closed', timeoutMs: 15_000, intervalMs: 200 });
    client.destroy();
  } finally {
    await server.stop();
  }
});

// A self-signed certificate for an HTTPS server of a test; null without openssl.
function selfSignedCertificate() {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-tls-'));
  const cert = join(dir, 'cert.pem');
  const key = join(dir, 'key.pem');
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key,
      '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
  } catch {
    return null;
  }
  return { cert, key, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

const certificate = selfSignedCertificate();
after(() => certificate?.remove());

for (const scheme of ['http', 'https']) {
  test(`a request head past 32 KiB is answered 431 and the server goes on; a slow head still gets through (${scheme})`, { skip: scheme === 'https' && !certificate && 'no openssl' }, async () => {
    const server = await startServer({ demo: false, args: scheme === 'https' ? ['--tls-cert', certificate.cert, '--tls-key', certificate.key] : [] });
    try {
      const url = new URL(server.url);
      assert.equal(url.protocol, `${scheme}:`);
      const open = () =>
        scheme === 'https'
          ? tlsConnect({ host: url.hostname, port: Number(url.port), rejectUnauthorized: false })
          : connect({ host: url.hostname, port: Number(url.port) });
      // A raw request, so that the answer can be read whatever the client library thinks of it.
      const raw = (parts, pause = 0) =>
        new Promise((resolve) => {
          const socket = open();
          let answer = '';
          socket.on('data', (chunk) => (answer += chunk));
          socket.on('close', () => resolve(answer));
          socket.on('error', () => resolve(answer));
          (async () => {
            for (const part of parts) {
              socket.write(part);
              if (pause) await new Promise((r) => setTimeout(r, pause));
            }
          })();
          setTimeout(() => socket.end(), 3000);
          setTimeout(() => socket.destroy(), 6000); // a server that neither answers nor closes
        });
      for (const size of [40_000, 65_536, 1_000_000]) {
        const answer = await raw([`GET /api/desktop/workspaces HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${'a'.repeat(size)}\r\n\r\n`]);
        assert.match(answer, /^HTTP\/1\.1 431 /, `header of ${size}`);
        assert.match(answer, /"error":"Request header fields too large"/);
      }
      const slow = await raw(['GET /api/desktop/work', 'spaces HTTP/1.1\r\nHo', 'st: x\r\nConnection: close\r\n', '\r\n'], 150);
      assert.match(slow, /^HTTP\/1\.1 401 /);
      // A head within the limit, and a body after it in the same writes, reach the routes whole.
      const padded = await raw([`GET /api/desktop/workspaces HTTP/1.1\r\nHost: x\r\nX-Pad: ${'b'.repeat(20_000)}\r\nConnection: close\r\n\r\n`]);
      assert.match(padded, /^HTTP\/1\.1 401 /);
      // A connection the server ends after its answer says so in the answer: a client that reuses
      // it for the next request would otherwise lose that request (fetch: "other side closed").
      const closedBy = await new Promise((resolve) => {
        const socket = open();
        let answer = '';
        let ended = false;
        socket.on('data', (chunk) => (answer += chunk));
        socket.on('end', () => (ended = true));
        socket.on('close', () => resolve({ answer, byServer: ended }));
        socket.on('error', () => resolve({ answer, byServer: ended }));
        socket.write('GET /api/desktop/workspaces HTTP/1.1\r\nHost: x\r\n\r\n');
        setTimeout(() => socket.destroy(), 3000);
      });
      assert.match(closedBy.answer, /^HTTP\/1\.1 401 /);
      if (closedBy.byServer) assert.match(closedBy.answer, /\r\nConnection: close\r\n/i);
      const body = JSON.stringify({ email: 'nobody@kedr.example', password: 'x'.repeat(30_000) });
      const signIn = await raw([`POST /api/desktop/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`]);
      assert.match(signIn, /^HTTP\/1\.1 401 /);
      assert.match(signIn, /Invalid credentials/);
    } finally {
      await server.stop();
    }
  });
}
