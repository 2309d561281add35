// Refused uploads in the real app against velmora-server: a change the server will never accept
// (a member whose managing rights were taken away on the server while the app still had the old
// role) leaves the queue for the list of refused changes, with the server's reason, and later
// changes still reach the server; "Повторить" after the right is given back uploads it. And an
// import of 100,000 rows, one local transaction, uploads as one body.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { launchApp, makeHome, startDisplay, submitLogin, waitFor } from '../e2e/lib/harness.mjs';
import { DEMO_PASSWORD, login, serverBinary, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';
const MANAGER = 'ekaterina@kedr.example';

let display;
let server;
let home;
let app;
let workspace;
before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  workspace = (await login(server, MANAGER)).user.organizationName;
});
after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

const script = (body, ...args) => app.driver.executeScript(body, ...args);
const invoke = async (op, args) =>
  JSON.parse(await script('return window.__velmoraInvoke("db", arguments[0], arguments[1])', op, JSON.stringify({ db: DB, ...args })));
const rows = async (sql, params = []) => (await invoke('getAll', { sql, params })).rows;
const onServer = (table, id) => server.sql(`SELECT count(*) AS n FROM record WHERE tbl = '${table}' AND id = '${id}' AND data IS NOT NULL`)[0].n;
const badge = () => script('return document.querySelector("[data-slot=sync-badge]")?.innerText.trim() ?? null');

// The server-side change of a role, as the web version makes it; the running server reads it at once.
function setRole(role) {
  const r = spawnSync(serverBinary, ['--db', server.db, 'set-member', '--email', MANAGER, '--workspace', workspace, '--role', role], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

async function openSettings() {
  await script('document.activeElement?.blur?.()');
  await app.driver.actions().sendKeys('g', 's').perform();
  await waitFor(async () => (await script('return document.querySelector("[data-slot=content]")?.dataset.section')) === 'settings', {
    what: 'the settings section',
  });
}

test('a refused change is kept with its reason, later changes still go, and "Повторить" uploads it once allowed', async () => {
  await submitLogin(app.driver, MANAGER, DEMO_PASSWORD);
  await waitFor(async () => (await invoke('status', {})).hasSynced, { what: 'the first sync', timeout: 30000 });

  // The right is taken away on the server; the app still gates on MANAGER.
  setRole('EXECUTOR');
  const item = randomUUID();
  const company = randomUUID();
  await invoke('execute', { sql: 'INSERT INTO "ServiceItem" (id, name, price) VALUES (?, ?, ?)', params: [item, 'Аудит сайта', 15000] });
  await invoke('execute', { sql: 'INSERT INTO "Company" (id, name) VALUES (?, ?)', params: [company, 'После отказа'] });

  await waitFor(() => onServer('Company', company) === 1, { what: 'the later change on the server', timeout: 20000 });
  assert.equal(onServer('ServiceItem', item), 0);
  await waitFor(async () => (await badge()) === 'Отклонено · 1', { what: 'the badge', timeout: 10000 });
  const [[status, reason]] = await rows('SELECT status, reason FROM velmora_refused');
  assert.equal(status, 403);
  assert.equal(reason, 'op 0: changing ServiceItem needs OWNER, ADMIN or MANAGER');
  assert.equal((await invoke('getUploadQueueStats', {})).count, 0);

  await openSettings();
  const entry = await waitFor(() => app.driver.findElement({ css: '[data-slot=refused-change]' }), { what: 'the refused change' });
  const text = await entry.getText();
  assert.match(text, /Позиция каталога · создание/);
  assert.match(text, /Недостаточно прав \(403\)/);
  assert.match(text, /changing ServiceItem needs OWNER, ADMIN or MANAGER/);
  // The refused row itself was put right by the server's state: the local catalog no longer has it.
  await waitFor(async () => (await rows('SELECT count(*) FROM "ServiceItem" WHERE id = ?', [item]))[0][0] === 0, {
    what: 'the local row put right',
    timeout: 20000,
  });

  // Given back, "Повторить" sends it again.
  setRole('MANAGER');
  const retry = await entry.findElement({ xpath: './/button[normalize-space()="Повторить"]' });
  await retry.click();
  await waitFor(() => onServer('ServiceItem', item) === 1, { what: 'the retried change on the server', timeout: 20000 });
  await waitFor(async () => (await app.driver.findElements({ css: '[data-slot=refused-change]' })).length === 0, { what: 'the list emptied' });
  await waitFor(async () => (await badge()) === 'Синхронизировано', { what: 'the badge back to normal', timeout: 20000 });
});

test('an import of 100,000 rows in one local transaction uploads', { timeout: 240_000 }, async () => {
  const prefix = `imp-${randomUUID().slice(0, 8)}-`;
  await invoke('execute', {
    sql:
      'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)' +
      ' INSERT INTO "Contact" (id, firstName, lastName, email, phone, position, createdAt, updatedAt)' +
      " SELECT ? || i, 'Имя' || i, 'Фамилия-' || i, 'contact.' || i || '@import.example', '+7 900 ' || i, 'Менеджер по закупкам'," +
      " '2026-12-15T10:00:00.000Z', '2026-12-15T10:00:00.000Z' FROM n",
    params: [prefix],
  });
  assert.equal((await invoke('getUploadQueueStats', {})).count, 100000);
  await waitFor(() => server.sql(`SELECT count(*) AS n FROM record WHERE tbl = 'Contact' AND id LIKE '${prefix}%'`)[0].n === 100000, {
    what: 'the 100,000 rows on the server',
    timeout: 180000,
    interval: 1000,
  });
  await waitFor(async () => (await invoke('getUploadQueueStats', {})).count === 0, { what: 'the queue empty', timeout: 60000 });
  assert.equal((await rows('SELECT count(*) FROM velmora_refused'))[0][0], 0);
});
