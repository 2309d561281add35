// The main layout in the real app against a real velmora-server with its demo: keyboard
// navigation, the palette and its recent records, quick create, the sync badge, the rebuild of the
// local database, the server going away, and a notification that opens a task.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, serverBinary, startServer } from '../server/helpers.mjs';

const DB_FILE = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file

let display;
let server;
let home;
let app;
let driver;
let restarted; // a velmora-server started again on the same port and database

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
});
after(async () => {
  await app?.stop();
  if (restarted && restarted.exitCode === null) {
    const exited = new Promise((done) => restarted.once('exit', done));
    restarted.kill('SIGTERM');
    await exited;
  }
  await Promise.all([display?.stop(), server?.stop()]);
  home?.remove();
});

// ---- page helpers ----------------------------------------------------------------------------------

const script = (body, ...args) => driver.executeScript(body, ...args);
const section = () => script('return document.querySelector("[data-slot=content]")?.dataset.section ?? null');
const badge = () => script('return document.querySelector("[data-slot=sync-badge]")?.innerText.trim() ?? null');
const bodyText = () => script('return document.body.innerText');
const dialogTitle = () => script('return document.querySelector("[role=dialog] h2")?.textContent ?? null');

/** Rows of a statement on the page's local database, through the shell's own db facility. */
const local = (sql, params = []) => pageRows(driver, DB_FILE, sql, params);
const localWrite = (sql, params = []) => pageDb(driver, 'execute', { db: DB_FILE, sql, params });

/** Keys to the focused element, as the keyboard sends them. */
const keys = (...sequence) => driver.actions().sendKeys(...sequence).perform();
const ctrlK = () => driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
async function focusPage() {
  await script('document.activeElement?.blur?.()');
}

/** Records every text the badge shows from now on, in order. */
async function watchBadge() {
  await script(`
    window.__badgeLog = [];
    const header = document.querySelector('[data-slot=header]');
    const note = () => {
      const text = header.querySelector('[data-slot=sync-badge]')?.innerText.trim();
      if (text && window.__badgeLog.at(-1) !== text) window.__badgeLog.push(text);
    };
    note();
    window.__badgeObserver?.disconnect();
    window.__badgeObserver = new MutationObserver(note);
    window.__badgeObserver.observe(header, { subtree: true, childList: true, characterData: true });`);
}
const badgeLog = () => script('return window.__badgeLog');

async function openSection(letter, key) {
  await focusPage();
  await keys('g', letter);
  await waitFor(async () => (await section()) === key, { what: `section ${key}` });
}

// ---- server helpers --------------------------------------------------------------------------------

async function stopServerKeepingData() {
  const child = restarted ?? server.child;
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  await exited;
}

/** The server again, on the same port with the same database and signing key. */
async function restartServer() {
  const listen = new URL(server.url).host;
  const secretFile = join(dirname(server.db), 'jwt.secret');
  restarted = spawn(serverBinary, ['--listen', listen, '--db', server.db, '--jwt-secret-file', secretFile], { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((done, fail) => {
    let out = '';
    restarted.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('listening on')) done();
    });
    restarted.once('exit', (code) => fail(new Error(`velmora-server exited with ${code}`)));
  });
}

/** Rows the server holds, as {id, organizationId, ...data}. */
function serverRecords(table, where = '1') {
  return server
    .sql(`SELECT id, organization_id, data FROM record WHERE tbl = '${table}' AND ${where}`)
    .map((row) => ({ ...JSON.parse(row.data), id: row.id, organizationId: row.organization_id }));
}

// ---- the tests ---------------------------------------------------------------------------------------

describe('main layout against velmora-server', () => {
  let workspaceId;

  before(async () => {
    await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', { what: 'page load' });
    await submitLogin(driver, OWNER, DEMO_PASSWORD);
    await waitFor(async () => (await section()) !== null, { what: 'the main layout' });
    // The workspace's database file was registered under its id when the layout opened it.
    workspaceId = await script('return Object.keys(JSON.parse(localStorage.getItem("velmora.dbfiles") ?? "{}"))[0]');
    const serverDeals = serverRecords('Deal', `organization_id = '${workspaceId}'`).length;
    assert.ok(serverDeals > 0, 'the demo has deals');
    await waitFor(async () => (await local('SELECT COUNT(*) AS n FROM "Deal"'))[0].n === serverDeals, {
      what: 'the first download',
      timeout: 30000,
    });
    await waitFor(async () => (await badge()) === 'Синхронизировано', { what: 'the badge to settle' });
  });

  test('moves between sections by keyboard; keys typed in a field do not navigate', async () => {
    await openSection('d', 'deals');
    assert.equal(await script('return document.querySelector("[data-slot=content] h1")?.textContent'), 'Сделки');
    await openSection('s', 'settings');
    await openSection('o', 'dashboard');
    assert.equal(await script('return localStorage.getItem("velmora.tab")'), 'dashboard');

    await keys('?');
    await waitFor(async () => (await dialogTitle()) === 'Горячие клавиши', { what: 'the shortcuts help' });
    await keys(Key.ESCAPE);
    await waitFor(async () => (await dialogTitle()) === null, { what: 'the help to close' });

    await ctrlK();
    await waitFor(async () => (await script('return document.activeElement?.getAttribute("aria-label")')) === 'Команда или поиск', {
      what: 'the palette input',
    });
    await keys('g', 'l');
    // The keys reached the field; a navigation they set off would be drawn two frames later.
    await waitFor(async () => (await script('return document.activeElement?.value')) === 'gl', { what: 'the keys in the palette' });
    await script(twoFrames);
    assert.equal(await section(), 'dashboard');
    await ctrlK(); // toggles it closed, from inside its text field
    await waitFor(async () => (await dialogTitle()) === null, { what: 'the palette to close' });
    await saveScreenshot(display.display, 'layout-dashboard');
  });

  test('opens a deal from the palette and lists it first among the recent records', async () => {
    const [deal] = await local('SELECT id, title FROM "Deal" WHERE "closedAt" IS NULL ORDER BY "updatedAt" DESC LIMIT 1');
    await focusPage();
    await ctrlK();
    await waitFor(() => driver.findElement({ css: 'input[aria-label="Команда или поиск"]' }), { what: 'the palette' });
    await keys(deal.title);
    const options = () => script('return [...document.querySelectorAll("[role=option]")].map((o) => o.textContent)');
    const wanted = `${deal.title}Сделки`;
    await waitFor(async () => (await options()).includes(wanted), { what: `the deal "${deal.title}" in the palette` });
    const index = (await options()).indexOf(wanted);
    for (let i = 0; i < index; i++) await keys(Key.ARROW_DOWN);
    await keys(Key.ENTER);
    await waitFor(async () => (await section()) === 'deals', { what: 'the deals section' });

    const recents = JSON.parse(await script(`return localStorage.getItem("velmora.recents.${workspaceId}")`));
    assert.deepEqual(recents[0], { type: 'deals', id: deal.id, label: deal.title });
    await ctrlK();
    await waitFor(async () => (await options())[0] === `${deal.title}Недавнее`, { what: 'the deal among the recent records' });
    await keys(Key.ESCAPE);
  });

  test('quick create makes a task that reaches the server; the badge returns to "Синхронизировано"', async () => {
    await openSection('o', 'dashboard');
    await keys('n');
    await waitFor(async () => (await dialogTitle()) === 'Новая задача', { what: 'quick create' });
    const title = `Задача из быстрого создания ${Date.now()}`;
    await keys(title, Key.ENTER);
    await waitFor(async () => (await section()) === 'tasks', { what: 'the tasks section' });
    const created = () => serverRecords('Task', `json_extract(data, '$.title') = '${title}'`);
    await waitFor(() => created().length === 1, { what: 'the task on the server' });
    const [task] = created();
    assert.deepEqual([task.status, task.priority, task.organizationId], ['TODO', 'MEDIUM', workspaceId]);
    await waitFor(async () => (await badge()) === 'Синхронизировано', { what: 'the badge after the upload' });
  });

  test('a notification whose link names a task opens the tasks section on that task', async () => {
    const taskTitle = 'Дизайн страницы врача';
    await openSection('o', 'dashboard');
    await driver.findElement({ css: 'button[aria-label="Уведомления"]' }).click();
    const entry = await waitFor(
      () => driver.findElement({ xpath: `//button[@data-slot="notification"][contains(., "Задача «${taskTitle}»: На проверке")]` }),
      { what: 'the notification' },
    );
    await entry.click();
    await waitFor(async () => (await section()) === 'tasks', { what: 'the tasks section' });
    const [task] = await local('SELECT id FROM "Task" WHERE title = ?', [taskTitle]);
    await waitFor(
      () => script(`return !!document.querySelector('[data-task-id="${task.id}"] [data-slot=task-details]')`),
      { what: 'the task opened' },
    );
    assert.equal(await script('return document.querySelector("[data-slot=notification-panel]")'), null);
  });

  test('a refused upload shows its count; "Пересобрать локальную базу" drops it and downloads the workspace again', async () => {
    // The server refuses rows of "User" from clients for good: once its answer has come, the
    // change is kept among the refused ones and the badge counts it there.
    const stray = crypto.randomUUID();
    await localWrite('INSERT INTO "User" (id, name, email) VALUES (?, ?, ?)', [stray, 'Посторонний', 'stray@example.ru']);
    await waitFor(async () => (await local('SELECT count(*) AS n FROM velmora_refused'))[0].n === 1, { what: 'the refusal', timeout: 15000 });
    assert.equal((await pageDb(driver, 'getUploadQueueStats', { db: DB_FILE })).count, 0);
    await waitFor(async () => (await badge()) === 'Отклонено · 1', { what: 'the refused count on the badge' });

    await openSection('s', 'settings');
    await driver.findElement({ xpath: '//button[contains(., "Пересобрать локальную базу")]' }).click();
    await waitFor(async () => (await dialogTitle()) === 'Пересобрать локальную базу?', { what: 'the confirmation' });
    await driver.findElement({ xpath: '//div[@role="dialog"]//button[normalize-space(.)="Пересобрать"]' }).click();
    await waitFor(async () => (await bodyText()).includes('Локальная база пересобрана — данные заново скачаны.'), {
      what: 'the rebuild result',
      timeout: 30000,
    });
    await saveScreenshot(display.display, 'layout-settings');
    assert.deepEqual(await local('SELECT id FROM "User" WHERE id = ?', [stray]), []);
    const serverTasks = serverRecords('Task', `organization_id = '${workspaceId}'`).length;
    await waitFor(async () => (await local('SELECT COUNT(*) AS n FROM "Task"'))[0].n === serverTasks, {
      what: 'the tasks downloaded again',
      timeout: 30000,
    });
    await waitFor(async () => (await badge()) === 'Синхронизировано', { what: 'the badge after the rebuild' });
  });

  test('with the server stopped the badge reads "Оффлайн"; a change made meanwhile is counted and uploaded once it is back', async () => {
    await openSection('o', 'dashboard');
    await stopServerKeepingData();
    await waitFor(async () => (await badge()) === 'Оффлайн', { what: 'the badge offline', timeout: 20000 });

    await keys('n');
    await waitFor(async () => (await dialogTitle()) === 'Новая задача', { what: 'quick create' });
    const title = `Задача без сети ${Date.now()}`;
    await keys(title, Key.ENTER);
    await waitFor(async () => (await section()) === 'tasks', { what: 'the tasks section' });
    // The task is queued, and the page has drawn it: the badge has heard of the change too.
    await waitFor(async () => (await pageDb(driver, 'getUploadQueueStats', { db: DB_FILE })).count > 0, { what: 'the queued task' });
    await waitFor(async () => (await bodyText()).includes(title), { what: 'the task in the list' });
    await script(twoFrames);
    assert.equal(await badge(), 'Оффлайн', 'offline, the count is not shown');
    await saveScreenshot(display.display, 'layout-offline');

    await watchBadge();
    await restartServer();
    await waitFor(() => serverRecords('Task', `json_extract(data, '$.title') = '${title}'`).length === 1, {
      what: 'the offline task on the server',
      timeout: 30000,
    });
    await waitFor(async () => (await badge()) === 'Синхронизировано', { what: 'the badge after the upload' });
    const log = await badgeLog();
    assert.equal(log[0], 'Оффлайн');
    assert.ok(log.includes('Выгрузка · 1'), `the badge showed the count: ${JSON.stringify(log)}`);
  });
});
