// The tasks section in the real app, signed in to a real velmora-server with its demo workspace:
// what a user does on the list and the board, what lands in the local database, and — through
// the sync client — what reaches the server and comes back from it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, call, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file
const LIVE_SKIP = 'waits on the sync client: this build has no db.connect';

let display;
let server;
let home;
let app;
let driver;
let live = false; // whether this build syncs (the native sync client answers db.status)

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);

const bodyText = () => driver.executeScript('return document.body.innerText');
const serverTask = (id) => server.sql(`SELECT json_extract(data, '$.status') AS status, json_extract(data, '$.title') AS title FROM record WHERE tbl = 'Task' AND id = '${id}'`)[0];

async function signIn() {
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
}

async function openTasks() {
  await driver.findElement({ css: '[data-slot=sidebar] button[data-section=tasks]' }).click();
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=task-board-view]' })).length === 1, { what: 'the tasks section' });
}

async function chooseLayout(name) {
  await driver.findElement({ css: `[data-slot=task-board-view] button[aria-label="${name}"]` }).click();
  await driver.executeScript(twoFrames);
}

/** The element matching `css` whose text is exactly `text` (its text content, trimmed). */
function byText(css, text) {
  return waitFor(
    () =>
      driver.executeScript(
        'return [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]) ?? null',
        css,
        text,
      ),
    { what: `${css} "${text}"` },
  );
}

/** Waits until the upload queue is empty, i.e. every local change reached the server. */
function uploaded() {
  return waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 20000 });
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer({ args: ['--log-requests'] })]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await signIn();
  try {
    await db('status', { db: DB });
    live = true;
  } catch (error) {
    if (!/unknown operation db\.status/.test(error.message)) throw error;
  }
  await openTasks();
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('tasks in the app', () => {
  test('a task is created from the quick-add field and edited in the editor', async () => {
    // A fresh device starts in the list layout (and an empty workspace has no layout switch yet).
    const field = await driver.findElement({ css: 'input[placeholder="Новая задача…"]' });
    await field.sendKeys('Согласовать макет главной', '\uE007'); // Enter
    const title = await byText('[data-slot=task-title]', 'Согласовать макет главной');
    const [created] = await rows('SELECT id, status, priority, parentId FROM "Task" WHERE title = ?', ['Согласовать макет главной']);
    assert.deepEqual({ ...created, id: undefined }, { id: undefined, status: 'TODO', priority: 'MEDIUM', parentId: null });

    const row = await title.findElement({ xpath: './ancestor::*[@data-slot="task-row"]' });
    await row.findElement({ css: 'button[aria-label="Редактировать"]' }).click();
    const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the editor' });
    const name = await dialog.findElement({ xpath: './/label[normalize-space()="Название"]/following-sibling::input' });
    await name.clear();
    await name.sendKeys('Согласовать макет главной v2');
    // The deadline is typed as ДД.ММ.ГГГГ whatever the system locale.
    const due = await dialog.findElement({ css: 'input[placeholder="ДД.ММ.ГГГГ"]' });
    assert.equal(await due.getAttribute('value'), '');
    await due.sendKeys('14.12.2026');
    await (await byText('[role=dialog] button', 'Сохранить')).click();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the editor to close' });
    await waitFor(async () => (await bodyText()).includes('Задача обновлена'), { what: 'the toast' });

    const [edited] = await rows('SELECT title, dueDate FROM "Task" WHERE id = ?', [created.id]);
    assert.equal(edited.title, 'Согласовать макет главной v2');
    // Noon local time of the 14th, whatever the zone of this machine.
    const noon = await driver.executeScript('return new Date(2026, 11, 14, 12).toISOString()');
    assert.equal(edited.dueDate, noon);
    await byText('[data-slot=task-title]', 'Согласовать макет главной v2');
    assert.ok((await bodyText()).includes('2026-12-14'));

    if (live) {
      await uploaded();
      assert.equal(serverTask(created.id)?.title, 'Согласовать макет главной v2');
    }
  });

  test('a WIP limit of 3 with 4 tasks in the column shows "4/3" in amber', async () => {
    const ids = ['wip-1', 'wip-2', 'wip-3', 'wip-4'];
    const at = new Date().toISOString();
    for (const id of ids) {
      await db('execute', {
        db: DB,
        sql: 'INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)',
        params: [id, `На проверке ${id}`, 'IN_REVIEW', 'LOW', at, at],
      });
    }
    await driver.executeScript(`localStorage.setItem('velmora.tasks.columns', JSON.stringify([{ code: 'IN_REVIEW', limit: 3 }]))`);
    // The columns are read when the section mounts: leave it and come back.
    await driver.findElement({ css: '[data-slot=sidebar] button[data-section=dashboard]' }).click();
    await openTasks();
    await chooseLayout('Доска');
    // Columns count what the filters show: the search leaves exactly these four (synced demo
    // tasks may be in review too).
    const search = await driver.findElement({ css: 'input[placeholder="Поиск задач…"]' });
    await search.sendKeys('На проверке wip-');
    const count = await waitFor(() => driver.findElement({ css: '[data-slot=task-column][data-code=IN_REVIEW] [data-slot=column-count]' }), { what: 'the column count' });
    await waitFor(async () => (await count.getText()) === '4/3', { what: 'the count 4/3' });
    const color = await driver.executeScript('return getComputedStyle(arguments[0]).color', count);
    const amber = await driver.executeScript(
      `const probe = document.createElement('span'); probe.className = 'text-amber-500'; document.body.append(probe);
       const value = getComputedStyle(probe).color; probe.remove(); return value;`,
    );
    assert.equal(color, amber);
    await saveScreenshot(display.display, 'tasks-wip-limit');
    await driver.findElement({ css: '[data-slot=search-box] button[aria-label="Очистить"]' }).click();
  });

  test('a card dragged to another column gets that status, here and on the server', async (t) => {
    await chooseLayout('Доска');
    const [{ id }] = await rows(`SELECT id FROM "Task" WHERE parentId IS NULL AND status = 'TODO' ORDER BY updatedAt DESC LIMIT 1`);
    const card = await waitFor(() => driver.findElement({ css: `[data-slot=task-card][data-task-id="${id}"]` }), { what: 'the card' });
    const target = await driver.findElement({ css: '[data-slot=task-column][data-code=IN_PROGRESS]' });
    await driver.actions().dragAndDrop(card, target).perform();
    let native = true;
    try {
      await waitFor(async () => (await rows('SELECT status FROM "Task" WHERE id = ?', [id]))[0].status === 'IN_PROGRESS', { what: 'the drop', timeout: 3000 });
    } catch {
      // WebDriver's pointer actions did not start an HTML5 drag in this web view: play the same
      // drag events in the page, with a real DataTransfer.
      native = false;
      await driver.executeScript(
        `const [card, column] = arguments; const data = new DataTransfer();
         const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
         fire(card, 'dragstart'); fire(column, 'dragenter'); fire(column, 'dragover'); fire(column, 'drop'); fire(card, 'dragend');`,
        card,
        target,
      );
      await waitFor(async () => (await rows('SELECT status FROM "Task" WHERE id = ?', [id]))[0].status === 'IN_PROGRESS', { what: 'the drop' });
    }
    t.diagnostic(`drag started by ${native ? 'WebDriver pointer actions' : 'drag events in the page'}`);
    await waitFor(() => driver.findElement({ css: `[data-slot=task-column][data-code=IN_PROGRESS] [data-task-id="${id}"]` }), { what: 'the card in its new column' });
    if (live) {
      await uploaded();
      assert.equal(serverTask(id)?.status, 'IN_PROGRESS');
    }
  });

  test('a bulk status change of 120 tasks is one upload transaction of three statements', async (t) => {
    if (!live) return t.skip(LIVE_SKIP);
    await uploaded();
    const at = new Date().toISOString();
    const ids = Array.from({ length: 120 }, (_, index) => `bulk-${String(index).padStart(3, '0')}`);
    for (const id of ids) {
      await db('execute', { db: DB, sql: 'INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)', params: [id, `Пакет ${id}`, 'TODO', 'LOW', at, at] });
    }
    await uploaded();
    await chooseLayout('Список');
    const search = await driver.findElement({ css: 'input[placeholder="Поиск задач…"]' });
    await search.sendKeys('Пакет bulk-');
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=task-title]' })).length > 0, { what: 'the filtered list' });
    await driver.findElement({ css: 'button[aria-label="Выбрать все задачи"]' }).click();
    await waitFor(async () => (await bodyText()).includes('Выбрано: 120'), { what: 'the selection' });
    const writesBefore = (server.stderr().match(/POST \/api\/powersync\/write/g) ?? []).length;
    await driver.findElement({ css: 'button[aria-label="В статус →"]' }).click();
    await (await byText('[role=option]', 'Готово')).click();
    await waitFor(async () => (await bodyText()).includes('Статус изменён: 120'), { what: 'the toast' });
    await uploaded();
    const writes = (server.stderr().match(/POST \/api\/powersync\/write/g) ?? []).length - writesBefore;
    assert.equal(writes, 1);
    const done = server.sql(`SELECT COUNT(*) AS n FROM record WHERE tbl = 'Task' AND id LIKE 'bulk-%' AND json_extract(data, '$.status') = 'DONE'`)[0].n;
    assert.equal(done, 120);
    await driver.findElement({ css: '[data-slot=search-box] button[aria-label="Очистить"]' }).click();
  });

  test('a task changed on the server by another member changes on the board without reload', async (t) => {
    if (!live) return t.skip(LIVE_SKIP);
    await chooseLayout('Доска');
    const [{ id }] = await rows(`SELECT id FROM "Task" WHERE parentId IS NULL AND status = 'TODO' ORDER BY updatedAt DESC LIMIT 1`);
    await waitFor(() => driver.findElement({ css: `[data-slot=task-column][data-code=TODO] [data-task-id="${id}"]` }), { what: 'the card' });
    const marker = await driver.executeScript('return (window.__tasksMarker = Math.random())');
    const igor = await call(server, '/api/desktop/login', { method: 'POST', body: { email: EXECUTOR, password: DEMO_PASSWORD } });
    const write = await call(server, '/api/powersync/write', {
      method: 'POST',
      token: igor.json.token,
      body: { ops: [{ op: 'PATCH', table: 'Task', id, data: { status: 'IN_REVIEW', title: 'Изменено Игорем', updatedAt: new Date().toISOString() } }] },
    });
    assert.equal(write.status, 200);
    const card = await waitFor(() => driver.findElement({ css: `[data-slot=task-column][data-code=IN_REVIEW] [data-task-id="${id}"]` }), { what: 'the card in review', timeout: 20000 });
    assert.ok((await card.getText()).includes('Изменено Игорем'));
    // The same page: nothing reloaded it.
    assert.equal(await driver.executeScript('return window.__tasksMarker'), marker);
  });
});
