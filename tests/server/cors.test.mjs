// CORS for the app's origin on every /api and /powersync route, preflight included.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, login, syncToken, OWNER } from './helpers.mjs';

const APP = 'velmora://app';
let server;
before(async () => (server = await startServer()));
after(() => server.stop());

const routes = [
  ['/api/desktop/login', 'POST'],
  ['/api/desktop/workspaces', 'GET'],
  ['/api/desktop/switch', 'POST'],
  ['/api/desktop/notifications', 'GET'],
  ['/api/desktop/notifications', 'POST'],
  ['/api/powersync/token', 'GET'],
  ['/api/powersync/write', 'POST'],
  ['/powersync/sync/stream', 'POST'],
  ['/powersync/write-checkpoint2.json', 'GET'],
];

test('a preflight from the app origin is allowed for every route, with Authorization and JSON', async () => {
  for (const [path, method] of routes) {
    const r = await fetch(server.url + path, {
      method: 'OPTIONS',
      headers: { Origin: APP, 'Access-Control-Request-Method': method, 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    assert.equal(r.status, 204, path);
    assert.equal(r.headers.get('access-control-allow-origin'), APP, path);
    assert.ok(r.headers.get('access-control-allow-methods').split(', ').includes(method), path);
    const allowed = r.headers.get('access-control-allow-headers').toLowerCase();
    assert.ok(allowed.includes('authorization') && allowed.includes('content-type'), path);
  }
});

test('other origins get no CORS permission', async () => {
  for (const origin of ['https://evil.example', 'velmora://app.evil', 'null']) {
    const pre = await fetch(server.url + '/api/powersync/token', {
      method: 'OPTIONS',
      headers: { Origin: origin, 'Access-Control-Request-Method': 'GET' },
    });
    assert.equal(pre.status, 403, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), null, origin);
    const real = await fetch(server.url + '/api/desktop/login', { method: 'POST', headers: { Origin: origin }, body: '{}' });
    assert.equal(real.headers.get('access-control-allow-origin'), null, origin);
  }
});

test('answers to the app origin carry the permission, errors and streams included', async () => {
  const session = await login(server, OWNER);
  const ok = await fetch(server.url + '/api/desktop/workspaces', { headers: { Origin: APP, Authorization: `Bearer ${session.token}` } });
  assert.equal(ok.status, 200);
  assert.equal(ok.headers.get('access-control-allow-origin'), APP);
  const refused = await fetch(server.url + '/api/powersync/token', { headers: { Origin: APP } });
  assert.equal(refused.status, 401);
  assert.equal(refused.headers.get('access-control-allow-origin'), APP);
  const controller = new AbortController();
  const stream = await fetch(server.url + '/powersync/sync/stream', {
    method: 'POST',
    headers: { Origin: APP, Authorization: `Token ${await syncToken(server, session.token)}` },
    body: '{}',
    signal: controller.signal,
  });
  assert.equal(stream.status, 200);
  assert.equal(stream.headers.get('access-control-allow-origin'), APP);
  controller.abort();
});

test('--allow-origin replaces the allowed origins', async () => {
  const dev = await startServer({ demo: false, args: ['--allow-origin', 'http://localhost:5173'] });
  try {
    const vite = await fetch(dev.url + '/api/desktop/login', { method: 'OPTIONS', headers: { Origin: 'http://localhost:5173' } });
    assert.equal(vite.status, 204);
    const app = await fetch(dev.url + '/api/desktop/login', { method: 'OPTIONS', headers: { Origin: APP } });
    assert.equal(app.status, 403);
  } finally {
    await dev.stop();
  }
});
