// Projects and task templates in the real app, signed in to a real velmora-server with its demo
// workspace: a project is created and dragged to another status, a template built in the app is
// applied to it, and a member without the editing right applies it too but cannot change it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file
const PROJECT = 'Сквозной проект «Альфа»';
const TEMPLATE = 'Сквозной шаблон';
const ITEMS = ['Первый пункт', 'Второй пункт', 'Третий пункт'];

let display;
let server;
let home;
let app;
let driver;
let live = false; // whether this build syncs (the native sync client answers db.status)
let projectId;

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const bodyText = () => driver.executeScript('return document.body.innerText');
const serverRecord = (table, id) =>
  server.sql(`SELECT data FROM record WHERE tbl = '${table}' AND id = '${id}'`).map((row) => JSON.parse(row.data))[0];
/** The tasks of a project on the server, in the order the server stored them. */
const serverTasks = (project) =>
  server
    .sql(`SELECT data FROM record WHERE tbl = 'Task' AND json_extract(data, '$.projectId') = '${project}' ORDER BY op_id`)
    .map((row) => JSON.parse(row.data));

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

function uploaded() {
  return waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 20000 });
}

async function signIn(email) {
  await submitLogin(driver, email, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
}

async function openSection(key, slot) {
  await driver.findElement({ css: `[data-slot=sidebar] button[data-section=${key}]` }).click();
  await waitFor(async () => (await driver.findElements({ css: `[data-slot=${slot}]` })).length === 1, { what: `the ${key} section` });
}

/** Opens a select of the component kit and picks an option by its text. */
async function choose(trigger, option) {
  await trigger.click();
  await (await byText('[role=option]', option)).click();
}

/**
 * The card dragged onto the column with the drag events a pointer drag fires, carrying a real
 * DataTransfer. WebDriver's pointer actions start a native drag in this web view that never
 * drops (its drag image stays on the screen), so the events are played in the page.
 */
async function dragCard(card, column) {
  await driver.executeScript(
    `const [card, column] = arguments; const data = new DataTransfer();
     const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
     fire(card, 'dragstart'); fire(column, 'dragenter'); fire(column, 'dragover'); fire(column, 'drop'); fire(card, 'dragend');`,
    card,
    column,
  );
}

/** Applies the template to the project through the apply dialog. */
async function applyTemplate(shot) {
  const card = await driver.findElement({ xpath: `//section[@data-slot="template-card"][.//*[@data-slot="template-name" and normalize-space()="${TEMPLATE}"]]` });
  await card.findElement({ xpath: './/button[normalize-space()="Применить"]' }).click();
  const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the apply dialog' });
  const trigger = await dialog.findElement({ css: 'button[role=combobox]' });
  if (!(await trigger.getText()).includes(PROJECT)) await choose(trigger, PROJECT);
  await driver.executeScript(twoFrames);
  await saveScreenshot(display.display, `templates-apply-${shot}`);
  await (await byText('[role=dialog] button', 'Применить')).click();
  await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the apply dialog to close' });
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 860 });
  await signIn(OWNER);
  try {
    await db('status', { db: DB });
    live = true;
  } catch (error) {
    if (!/unknown operation db\.status/.test(error.message)) throw error;
  }
  await openSection('projects', 'projects-view');
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('projects and templates in the app', () => {
  test('a project created in the field and dragged to "Пауза" has that status here and on the server', async () => {
    const field = await driver.findElement({ css: 'input[placeholder="Новый проект…"]' });
    await field.sendKeys(PROJECT, '\uE007'); // Enter
    const nameButton = await byText('[data-slot=project-name]', PROJECT);
    [{ id: projectId }] = await rows('SELECT id FROM "Project" WHERE name = ?', [PROJECT]);
    const [created] = await rows('SELECT status, progress, budget, budgetOriginal, budgetCurrency FROM "Project" WHERE id = ?', [projectId]);
    assert.deepEqual(created, { status: 'ACTIVE', progress: 0, budget: 0, budgetOriginal: 0, budgetCurrency: 'RUB' });
    // Expanded, the row shows the project's tasks (none yet) and the field to add one.
    await nameButton.click();
    await byText('[data-slot=project-tasks] p', 'В проекте пока нет задач.');
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'projects-list');
    await nameButton.click();

    await driver.findElement({ css: '[data-slot=projects-view] button[aria-label="Доска"]' }).click();
    const card = await waitFor(() => driver.findElement({ css: `[data-slot=project-column][data-code=ACTIVE] [data-project-id="${projectId}"]` }), { what: 'the card' });
    const column = await driver.findElement({ css: '[data-slot=project-column][data-code=ON_HOLD]' });
    await dragCard(card, column);
    await waitFor(async () => (await rows('SELECT status FROM "Project" WHERE id = ?', [projectId]))[0].status === 'ON_HOLD', { what: 'the drop' });
    await waitFor(() => driver.findElement({ css: `[data-slot=project-column][data-code=ON_HOLD] [data-project-id="${projectId}"]` }), { what: 'the card in its new column' });
    await waitFor(async () => (await bodyText()).includes('→ Пауза'), { what: 'the toast' });
    await saveScreenshot(display.display, 'projects-board');
    assert.equal(await driver.executeScript(`return localStorage.getItem('velmora.projects.layout')`), 'board');

    // The editor opens on the project as stored.
    // The column reads its cards anew after the drop: find the button on the card as it is drawn now.
    const edit = await waitFor(
      () => driver.findElement({ css: `[data-slot=project-column][data-code=ON_HOLD] [data-project-id="${projectId}"] button[aria-label="Редактировать"]` }),
      { what: 'the moved card\'s edit button' },
    );
    await edit.click();
    const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the editor' });
    const name = await dialog.findElement({ xpath: './/label[normalize-space()="Название"]/following-sibling::input' });
    assert.equal(await name.getAttribute('value'), PROJECT);
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'projects-editor');
    await (await byText('[role=dialog] button', 'Отмена')).click();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the editor to close' });
    if (live) {
      await uploaded();
      assert.equal(serverRecord('Project', projectId)?.status, 'ON_HOLD');
    }
  });

  test('a three-item template built here and applied makes three TODO tasks in item order', async () => {
    await openSection('templates', 'templates-view');
    await (await byText('[data-slot=templates-view] button', 'Шаблон')).click();
    const name = await driver.findElement({ css: 'input[aria-label="Название шаблона"]' });
    await name.sendKeys(TEMPLATE, '\uE007');
    const toggle = await waitFor(
      () => driver.findElement({ xpath: `//section[@data-slot="template-card"]//button[.//*[@data-slot="template-name" and normalize-space()="${TEMPLATE}"]]` }),
      { what: 'the new template' },
    );
    await toggle.click();
    const item = await waitFor(() => driver.findElement({ css: 'input[aria-label="Новый пункт"]' }), { what: 'the add row' });
    for (const title of ITEMS) {
      await item.sendKeys(title, '\uE007');
      await byText('[data-slot=template-item] span', title);
    }
    await saveScreenshot(display.display, 'templates-expanded');
    await applyTemplate('owner');
    await waitFor(async () => (await bodyText()).includes('Создано задач: 3'), { what: 'the toast' });
    // The tasks share one createdAt, so only the order they were written in tells the item order:
    // the rowid while they are local only. Once the upload is acknowledged the sync client writes
    // its copies over them in id order, so with sync the server's op order (the upload's) is read.
    const local = await rows('SELECT title, status, createdAt FROM "Task" WHERE projectId = ? ORDER BY rowid', [projectId]);
    assert.deepEqual(live ? local.map((task) => task.title).sort() : local.map((task) => task.title), live ? [...ITEMS].sort() : ITEMS);
    assert.deepEqual(new Set(local.map((task) => task.status)), new Set(['TODO']));
    assert.equal(new Set(local.map((task) => task.createdAt)).size, 1);
    if (live) {
      await uploaded();
      const tasks = serverTasks(projectId);
      assert.deepEqual(tasks.map((task) => [task.title, task.status]), ITEMS.map((title) => [title, 'TODO']));
    }
  });

  test('an EXECUTOR sees the templates and applies one, without create, add or delete controls', async (t) => {
    if (!live) return t.skip('the executor sees the template only through sync');
    await driver.findElement({ css: 'button[aria-label="Выйти"]' }).click();
    await (await byText('[data-slot=sign-out-dialog] button', 'Выйти')).click();
    await signIn(EXECUTOR);
    await openSection('templates', 'templates-view');
    const toggle = await waitFor(
      () => driver.findElement({ xpath: `//section[@data-slot="template-card"]//button[.//*[@data-slot="template-name" and normalize-space()="${TEMPLATE}"]]` }),
      { what: 'the template', timeout: 20000 },
    );
    await toggle.click();
    await byText('[data-slot=template-item] span', ITEMS[2]);
    await saveScreenshot(display.display, 'templates-executor');
    const controls = await driver.executeScript(`
      const view = document.querySelector('[data-slot=templates-view]');
      return {
        create: [...view.querySelectorAll('button')].some((button) => button.textContent.trim() === 'Шаблон'),
        add: view.querySelectorAll('input[aria-label="Новый пункт"], button[aria-label="Добавить пункт"]').length,
        remove: view.querySelectorAll('button[aria-label="Удалить пункт"], button[aria-label="Удалить шаблон"]').length,
        apply: view.querySelectorAll('[data-slot=template-card] button:not([disabled])').length,
      };`);
    assert.deepEqual({ ...controls, apply: controls.apply > 0 }, { create: false, add: 0, remove: 0, apply: true });
    await applyTemplate('executor');
    await waitFor(async () => (await bodyText()).includes('Создано задач: 3'), { what: 'the toast' });
    await uploaded();
    assert.deepEqual(serverTasks(projectId).map((task) => task.title), [...ITEMS, ...ITEMS]);
  });
});
