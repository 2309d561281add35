// Time tracking and the planning views in the real app, signed in to a real velmora-server with
// its demo workspace: a task timer started in the task's panel keeps running through a reload of
// the interface, shows in the header on every section and is stopped there, and its entry reaches
// the server; a task due today is in My day and on today's calendar cell.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';
const TASK = 'time-e2e-task';
const TITLE = 'Хронометраж созвона';
// A title far wider than the window, as imported tasks can have.
const LONG_TITLE = `Согласовать с заказчиком ${'перечень доработок интеграции с учётной системой и сроки поставки, '.repeat(4)}до конца квартала`;

let display;
let server;
let home;
let app;
let driver;
let live = false;

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const script = (source, ...args) => driver.executeScript(source, ...args);
const bodyText = () => script('return document.body.innerText');

async function signIn() {
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
}

async function openSection(key, slot) {
  await driver.findElement({ css: `[data-slot=sidebar] button[data-section=${key}]` }).click();
  if (slot) await waitFor(async () => (await driver.findElements({ css: `[data-slot=${slot}]` })).length === 1, { what: `the ${key} section` });
  await script(twoFrames);
}

/** The element matching `css` whose trimmed text is exactly `text`. */
function byText(css, text, what = `${css} "${text}"`) {
  return waitFor(
    () => script('return [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]) ?? null', css, text),
    { what },
  );
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 860 });
  await signIn();
  try {
    await db('status', { db: DB });
    live = true;
  } catch (error) {
    if (!/unknown operation db\.status/.test(error.message)) throw error;
  }
  // A task of mine due today, at the local midnight that opens the day, so it is the first of
  // today's calendar cell whatever else the demo has due today.
  const owner = await waitFor(async () => (await rows('SELECT id FROM "User" WHERE email = ?', [OWNER]))[0], { what: 'the synced members', timeout: 20000 }).catch(() => null);
  const ownerId = owner?.id ?? (await script('return JSON.parse(localStorage.getItem("velmora.desktop.user") ?? "{}").id ?? null'));
  assert.ok(ownerId, 'the signed-in member has an id');
  const now = new Date().toISOString();
  const due = await script('const d = new Date(); return new Date(d.getFullYear(), d.getMonth(), d.getDate()).toISOString()');
  await db('execute', {
    db: DB,
    sql: 'INSERT INTO "Task"(id, title, status, priority, dueDate, estimateHours, assigneeIds, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    params: [TASK, TITLE, 'TODO', 'URGENT', due, 2, JSON.stringify([ownerId]), now, now],
  });
  await db('execute', {
    db: DB,
    sql: 'INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)',
    params: [`${TASK}-long`, LONG_TITLE, 'TODO', 'LOW', now, now],
  });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('time tracking in the app', () => {
  test('a timer started on a task runs on through a reload, shows in the header elsewhere and is stopped there', async () => {
    await openSection('tasks', 'task-board-view');
    await (await byText('[data-slot=task-title]', TITLE)).click();
    const start = await byText('[data-slot=task-time] button', 'Старт таймера');
    await start.click();
    await waitFor(async () => (await bodyText()).includes('идёт запись…'), { what: 'the running timer' });
    const key = `velmora.timer.task.${TASK}`;
    const first = await script('return localStorage.getItem(arguments[0])', key);
    assert.ok(first && !Number.isNaN(Date.parse(first)), `the start is kept under ${key}`);

    // An hour passes with the program closed: the start moves back an hour, and the interface
    // starts again from scratch with the same device storage.
    const hourAgo = new Date(Date.parse(first) - 3_600_000).toISOString();
    await script('localStorage.setItem(arguments[0], arguments[1]); location.reload();', key, hourAgo);
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout after the reload', timeout: 20000 });

    await openSection('dashboard');
    const pill = await waitFor(() => driver.findElement({ css: '[data-slot=header] [data-slot=running-timers]' }), { what: 'the timer in the header' });
    await waitFor(async () => /1:00:\d\d/.test(await pill.getText()), { what: 'the header timer at 1:00:xx' });
    await script(twoFrames);
    await saveScreenshot(display.display, 'time-header-1280');
    assert.match(await script('return arguments[0].textContent', pill), /^Хронометраж созвона1:00:\d\d$/);

    await pill.click();
    const stop = await waitFor(() => driver.findElement({ css: `button[aria-label="Остановить таймер: ${TITLE}"]` }), { what: 'the stop button' });
    await script(twoFrames);
    await saveScreenshot(display.display, 'time-header-open-1280');
    await stop.click();
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=header] [data-slot=running-timers]' })).length === 0, { what: 'the header timer to go' });
    assert.equal(await script('return localStorage.getItem(arguments[0])', key), null);

    const [entry] = await waitFor(async () => {
      const found = await rows('SELECT durationSeconds, isManual, startedAt, endedAt, userId FROM "TimeLog" WHERE taskId = ?', [TASK]);
      return found.length > 0 ? found : null;
    }, { what: 'the time entry' });
    assert.equal(entry.isManual, 0);
    assert.equal(entry.startedAt, hourAgo, 'the first start, not the reload, is the start');
    assert.ok(entry.durationSeconds >= 3600 && entry.durationSeconds < 3600 + 120, `about an hour: ${entry.durationSeconds} s`);
    assert.ok(entry.userId);

    // The panel counts it against the estimate.
    await openSection('tasks', 'task-board-view');
    await (await byText('[data-slot=task-title]', TITLE)).click();
    await waitFor(async () => /Время · всего 1 ч 0 мин/i.test(await bodyText()), { what: 'the total in the panel' });
    await script('document.querySelector("[data-slot=task-time]").scrollIntoView({ block: "center" })');
    await script(twoFrames);
    await saveScreenshot(display.display, 'task-time-1280');

    if (live) {
      await waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 20000 });
      const [stored] = server.sql(`SELECT json_extract(data, '$.durationSeconds') AS seconds, json_extract(data, '$.startedAt') AS startedAt FROM record WHERE tbl = 'TimeLog' AND json_extract(data, '$.taskId') = '${TASK}'`);
      assert.ok(stored, 'the entry reached the server');
      assert.equal(stored.seconds, entry.durationSeconds);
      assert.equal(stored.startedAt, hourAgo);
    }
  });

  test('the timesheets list the entry under today and sum it', async () => {
    await openSection('timesheets', 'timesheets-view');
    await waitFor(async () => (await bodyText()).includes(TITLE), { what: 'the entry in the timesheets' });
    assert.match(await bodyText(), /Итого: \d+ ч \d+ мин/);
    await script(twoFrames);
    await saveScreenshot(display.display, 'timesheets-1280');

    // A new entry is stored at noon UTC of the day in the date field, today's UTC date at first.
    await (await byText('[data-slot=timesheets-view] button', 'Запись')).click();
    const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the new entry dialog' });
    await dialog.findElement({ css: 'button[role=combobox]' }).click();
    // However long a task's title, the open list stays inside the window.
    const box = await waitFor(
      () =>
        script(`const list = document.querySelector('[data-slot=select-content]');
          const wrapper = list?.closest('[data-radix-popper-content-wrapper]');
          if (!list || !wrapper || wrapper.style.transform.includes('-200%')) return null;
          const r = list.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: innerWidth, height: innerHeight };`),
      { what: 'the open task list, placed' },
    );
    assert.ok(box.left >= 0 && box.right <= box.width && box.top >= 0 && box.bottom <= box.height, `the task list ${JSON.stringify(box)} stays inside the window`);
    await byText('[role=option]', LONG_TITLE);
    await script(twoFrames);
    await saveScreenshot(display.display, 'timesheets-task-list-1280');
    await (await byText('[role=option]', TITLE)).click();
    const minutes = await dialog.findElement({ xpath: './/label[normalize-space()="Минуты"]/following-sibling::input' });
    await minutes.sendKeys('25');
    await (await byText('[role=dialog] textarea, [role=dialog] label', 'Описание')).click();
    await script(twoFrames);
    await saveScreenshot(display.display, 'timesheets-new-entry-1280');
    await (await byText('[role=dialog] button', 'Добавить')).click();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the dialog to close' });
    const today = await script('return new Date().toISOString().slice(0, 10)');
    const [added] = await waitFor(async () => {
      const found = await rows('SELECT durationSeconds, isManual, startedAt FROM "TimeLog" WHERE taskId = ? AND isManual = 1', [TASK]);
      return found.length > 0 ? found : null;
    }, { what: 'the new entry' });
    assert.deepEqual(added, { durationSeconds: 1500, isManual: 1, startedAt: `${today}T12:00:00.000Z` });

    await (await byText('[data-slot=timesheets-view] button', 'По проектам')).click();
    await waitFor(() => driver.findElement({ css: '[data-slot=timesheet-projects]' }), { what: 'the project shares' });
    await script(twoFrames);
    await saveScreenshot(display.display, 'timesheets-projects-1280');
  });

  test('a task due today is in My day and on today’s calendar cell', async () => {
    await openSection('myday', 'myday-view');
    const line = await waitFor(
      () => script('return [...document.querySelectorAll("[data-slot=myday-task]")].find((row) => row.textContent.includes(arguments[0]))?.textContent ?? null', TITLE),
      { what: 'the task in My day' },
    );
    assert.match(line, /Личное · Срочно/);
    await script(twoFrames);
    await saveScreenshot(display.display, 'myday-1280');

    await openSection('calendar', 'calendar-view');
    const today = await waitFor(() => script('return document.querySelector("[data-slot=calendar-view] [data-today=true]")?.innerText ?? null'), { what: "today's cell" });
    assert.ok(today.includes(TITLE), `today's cell holds the task: ${today}`);
    await script(twoFrames);
    await saveScreenshot(display.display, 'calendar-1280');

    await openSection('workload');
    await waitFor(async () => (await bodyText()).includes('Ёмкость — 40 ч в неделю на человека.'), { what: 'the workload' });
    await script(twoFrames);
    await saveScreenshot(display.display, 'workload-1280');
  });
});
