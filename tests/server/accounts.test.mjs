// Account API: sign-in, workspace list and switch, with the exact answers the interface reads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, call, login, OWNER, EXECUTOR, MARKETING_MANAGER, DEMO_PASSWORD } from './helpers.mjs';

let server;
before(async () => (server = await startServer()));
after(() => server.stop());

test('sign-in answers ok, a token and the session user of the last or first workspace', async () => {
  const r = await call(server, '/api/desktop/login', {
    method: 'POST',
    body: { email: `  ${OWNER} `, password: DEMO_PASSWORD },
  });
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.match(r.json.token, /^[A-Za-z0-9_-]{43}$/);
  assert.deepEqual(Object.keys(r.json.user).sort(), ['email', 'id', 'name', 'organizationId', 'organizationName', 'role']);
  assert.equal(r.json.user.email, OWNER);
  assert.equal(r.json.user.organizationName, 'Студия «Кедр»');
  assert.equal(r.json.user.role, 'OWNER');
  // The session token is stored hashed, never in clear.
  const stored = server.sql('SELECT token_hash FROM session').map((row) => row.token_hash);
  assert.ok(stored.length > 0 && !stored.includes(r.json.token));
});

test('refused sign-ins carry the error texts the client maps', async () => {
  const cases = [
    // [body, status, error]
    [{ email: OWNER, password: 'wrong' }, 401, 'Invalid credentials'],
    [{ email: 'nobody@kedr.example', password: DEMO_PASSWORD }, 401, 'Invalid credentials'],
    [{ email: OWNER, password: ` ${DEMO_PASSWORD}` }, 401, 'Invalid credentials'], // passwords are not trimmed
    [{ email: '', password: DEMO_PASSWORD }, 401, 'Invalid credentials'],
  ];
  for (const [body, status, error] of cases) {
    const r = await call(server, '/api/desktop/login', { method: 'POST', body });
    assert.equal(r.status, status, JSON.stringify(body));
    assert.deepEqual(r.json, { ok: false, error });
  }
  for (const raw of ['not json', '[]', '{"email": 5, "password": "x"}', '{}']) {
    const r = await call(server, '/api/desktop/login', { method: 'POST', raw });
    assert.equal(r.status, 400, raw);
    assert.equal(r.json.ok, false);
  }
});

test('a switched-off member cannot sign in to that workspace', async () => {
  // Никита Фёдоров is in the demo with isActive = 0 and no other workspace.
  const r = await call(server, '/api/desktop/login', {
    method: 'POST',
    body: { email: 'nikita@kedr.example', password: DEMO_PASSWORD },
  });
  assert.equal(r.status, 403);
  assert.deepEqual(r.json, { ok: false, error: 'No workspace' });
});

test('workspaces lists every workspace of the account; switch gives a token for the other one', async () => {
  const session = await login(server, OWNER);
  const list = await call(server, '/api/desktop/workspaces', { token: session.token });
  assert.equal(list.status, 200);
  assert.equal(list.json.workspaces.length, 2);
  for (const w of list.json.workspaces) assert.ok(typeof w.userId === 'string' && typeof w.organizationName === 'string');
  const other = list.json.workspaces.find((w) => w.userId !== session.user.id);
  assert.equal(other.organizationName, 'Кедр Маркетинг');

  const switched = await call(server, '/api/desktop/switch', {
    method: 'POST',
    token: session.token,
    body: { userId: other.userId },
  });
  assert.equal(switched.status, 200);
  assert.equal(switched.json.ok, true);
  assert.equal(switched.json.user.id, other.userId);
  assert.equal(switched.json.user.organizationName, 'Кедр Маркетинг');
  assert.notEqual(switched.json.token, session.token);

  // The next sign-in opens the workspace switched to last.
  const again = await login(server, OWNER);
  assert.equal(again.user.id, other.userId);
  await call(server, '/api/desktop/switch', { method: 'POST', token: again.token, body: { userId: session.user.id } });
});

test('switching to a user record of another account is "Not linked"', async () => {
  const owner = await login(server, OWNER);
  const stranger = await login(server, MARKETING_MANAGER);
  const r = await call(server, '/api/desktop/switch', {
    method: 'POST',
    token: owner.token,
    body: { userId: stranger.user.id },
  });
  assert.equal(r.status, 403);
  assert.deepEqual(r.json, { ok: false, error: 'Not linked' });
  const missing = await call(server, '/api/desktop/switch', { method: 'POST', token: owner.token, body: {} });
  assert.equal(missing.status, 400);
});

test('account endpoints refuse a missing or unknown session token with 401', async () => {
  const executor = await login(server, EXECUTOR);
  assert.equal(executor.user.role, 'EXECUTOR');
  for (const [path, method] of [
    ['/api/desktop/workspaces', 'GET'],
    ['/api/desktop/switch', 'POST'],
    ['/api/desktop/notifications', 'GET'],
    ['/api/desktop/notifications', 'POST'],
    ['/api/powersync/token', 'GET'],
    ['/api/powersync/write', 'POST'],
  ]) {
    for (const token of [undefined, 'x'.repeat(43), executor.token.slice(0, -1)]) {
      const r = await call(server, path, { method, token, body: method === 'POST' ? {} : undefined });
      assert.equal(r.status, 401, `${method} ${path} with ${token ? 'bad' : 'no'} token`);
    }
  }
});

test('a session is refused from the second its lifetime ends', async () => {
  // The server's clock stands still until the test moves it, so the boundary is exact.
  const start = Date.UTC(2026, 2, 2, 9, 0, 0);
  const short = await startServer({ args: ['--session-ttl', '60'], clock: start });
  try {
    const session = await login(short, EXECUTOR);
    const tokenStatus = async () => (await call(short, '/api/powersync/token', { token: session.token })).status;
    assert.equal(await tokenStatus(), 200);
    short.setClock(start + 59_999);
    assert.equal(await tokenStatus(), 200, 'a session still has its last second');
    short.setClock(start + 60_000);
    assert.equal(await tokenStatus(), 401, 'a session is over when its lifetime has passed');
  } finally {
    await short.stop();
  }
});

test('unknown paths answer 404 and wrong methods 405, as JSON', async () => {
  const missing = await call(server, '/api/desktop/nothing');
  assert.equal(missing.status, 404);
  const wrong = await call(server, '/api/desktop/login');
  assert.equal(wrong.status, 405);
  assert.match(wrong.headers.get('allow'), /POST/);
});
