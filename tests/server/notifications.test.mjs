// Notifications: the list the bell polls, and marking one or all read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, call, login, OWNER, EXECUTOR } from './helpers.mjs';

let server;
before(async () => (server = await startServer()));
after(() => server.stop());

test('the list carries items newest first with their fields, and the unread count', async () => {
  const { token } = await login(server, OWNER);
  const r = await call(server, '/api/desktop/notifications', { token });
  assert.equal(r.status, 200);
  assert.ok(Array.isArray(r.json.items) && r.json.items.length >= 5);
  for (const item of r.json.items) {
    assert.deepEqual(Object.keys(item).sort(), ['body', 'createdAt', 'id', 'isRead', 'link', 'title']);
    assert.equal(typeof item.isRead, 'boolean');
    assert.match(item.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  }
  const times = r.json.items.map((i) => i.createdAt);
  assert.deepEqual(times, [...times].sort().reverse());
  assert.equal(r.json.unread, r.json.items.filter((i) => !i.isRead).length);
  assert.ok(r.json.items.some((i) => /^\/(deals|tasks|leads|projects)\/[0-9a-f-]{36}$/.test(i.link ?? '')));
});

test('{"id"} marks one read, {} marks all; another member cannot touch them', async () => {
  const owner = await login(server, OWNER);
  const executor = await login(server, EXECUTOR);
  const before = (await call(server, '/api/desktop/notifications', { token: owner.token })).json;
  const unread = before.items.filter((i) => !i.isRead);
  assert.ok(unread.length >= 2);

  const foreign = await call(server, '/api/desktop/notifications', {
    method: 'POST',
    token: executor.token,
    body: { id: unread[0].id },
  });
  assert.equal(foreign.status, 404);

  const one = await call(server, '/api/desktop/notifications', { method: 'POST', token: owner.token, body: { id: unread[0].id } });
  assert.equal(one.status, 200);
  const middle = (await call(server, '/api/desktop/notifications', { token: owner.token })).json;
  assert.equal(middle.unread, before.unread - 1);
  assert.equal(middle.items.find((i) => i.id === unread[0].id).isRead, true);

  const bad = await call(server, '/api/desktop/notifications', { method: 'POST', token: owner.token, body: { id: 7 } });
  assert.equal(bad.status, 400);
  assert.equal((await call(server, '/api/desktop/notifications', { token: owner.token })).json.unread, middle.unread);

  const all = await call(server, '/api/desktop/notifications', { method: 'POST', token: owner.token, body: {} });
  assert.equal(all.status, 200);
  const after = (await call(server, '/api/desktop/notifications', { token: owner.token })).json;
  assert.equal(after.unread, 0);
  assert.ok(after.items.every((i) => i.isRead));
  // The executor's own notifications stay unread.
  assert.ok((await call(server, '/api/desktop/notifications', { token: executor.token })).json.unread > 0);
});
