// The deal board in the real app, signed in to a real velmora-server with its demo workspace:
// the won and lost flow by button and by drag and drop (what lands locally and on the server),
// the deal editor creating and editing a deal, and opening a deal from elsewhere.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, login, startServer, write } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';

let display;
let server;
let home;
let app;
let driver;

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const bodyText = () => driver.executeScript('return document.body.innerText');
const serverRecord = (table, id) => {
  const [row] = server.sql(`SELECT data FROM record WHERE tbl = '${table}' AND id = '${id}'`);
  return row ? JSON.parse(row.data) : null;
};
const serverActivities = (dealId) =>
  server.sql(`SELECT json_extract(data, '$.type') AS type, json_extract(data, '$.message') AS message FROM record WHERE tbl = 'DealActivity' AND json_extract(data, '$.dealId') = '${dealId}'`);

function uploaded() {
  return waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 20000 });
}

/** The element matching `css` whose text is exactly `text`. */
function byText(css, text) {
  return waitFor(
    () => driver.executeScript('return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null', css, text),
    { what: `${css} "${text}"` },
  );
}

const card = (id) => waitFor(() => driver.findElement({ css: `[data-slot=deal-card][data-deal-id="${id}"]` }), { what: `the card of ${id}` });
const cardButton = async (id, label) => (await card(id)).findElement({ css: `button[aria-label="${label}"], button` }).then(async () => {
  const buttons = await (await card(id)).findElements({ css: 'button' });
  for (const button of buttons) {
    if ((await button.getText()).trim() === label || (await button.getAttribute('aria-label')) === label) return button;
  }
  throw new Error(`no button "${label}" on the card`);
});

async function chooseMode(label) {
  // Clicked in the page: a toast or a closing dialog over the switch must not swallow the click.
  await driver.executeScript('arguments[0].click()', await byText('[data-slot=deal-board-view] button', label));
  await driver.executeScript(twoFrames);
}

/**
 * Drags a card onto a column with the drag events a pointer drag fires, in the page, with a real
 * DataTransfer. WebDriver's own pointer drag starts a native drag session in this web view under
 * Xvfb that never drops and leaves its drag image over the window for the rest of the run.
 */
async function dragCard(id, stageId) {
  const from = await card(id);
  const to = await driver.findElement({ css: `[data-slot=deal-column][data-stage-id="${stageId}"]` });
  await driver.executeScript(
    `const [card, column] = arguments; const data = new DataTransfer();
     const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
     fire(card, 'dragstart'); fire(column, 'dragenter'); fire(column, 'dragover'); fire(column, 'drop'); fire(card, 'dragend');`,
    from,
    to,
  );
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 860 });
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
  await driver.findElement({ css: '[data-slot=sidebar] button[data-section=deals]' }).click();
  // The columns mount hidden while the board's sums load: wait for the board to be shown.
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=deal-board]:not([hidden]) [data-slot=deal-column]' })).length > 0, {
    what: 'the deal board',
    timeout: 30000,
  });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('the deal board in the app', () => {
  let dealId;
  let wonStage;

  test('a deal marked lost gets its reason, then dragged onto a WON column is won, here and on the server', async () => {
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=deal-card]' })).length > 0, { what: 'the cards' });
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'deals-board');
    const [deal] = await rows(
      `SELECT d.id FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1
       WHERE d.closedAt IS NULL AND s.type = 'OPEN' ORDER BY d.updatedAt DESC LIMIT 1`,
    );
    dealId = deal.id;
    [{ id: wonStage }] = await rows(`SELECT s.id FROM "Stage" s JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1 WHERE s.type = 'WON' ORDER BY s."order" LIMIT 1`);

    await (await cardButton(dealId, 'Проиграна')).click();
    await waitFor(async () => (await bodyText()).includes('Сделка проиграна'), { what: 'the lost toast' });
    const [lost] = await rows('SELECT wonAt, closedAt, s.type AS type FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId WHERE d.id = ?', [dealId]);
    assert.equal(lost.type, 'LOST');
    assert.equal(lost.wonAt, null);
    assert.ok(lost.closedAt);

    await chooseMode('Закрытые');
    await (await (await card(dealId)).findElement({ css: '[data-slot=deal-title]' })).click();
    await (await byText(`[data-deal-id="${dealId}"] [data-slot=loss-reason] button`, 'Цена')).click();
    await waitFor(async () => (await rows('SELECT lostReason FROM "Deal" WHERE id = ?', [dealId]))[0].lostReason === 'Цена', { what: 'the loss reason' });
    await saveScreenshot(display.display, 'deals-closed-expanded');
    // An expanded card is not draggable: collapse it first.
    await (await (await card(dealId)).findElement({ css: '[data-slot=deal-title]' })).click();

    await dragCard(dealId, wonStage);
    await waitFor(async () => (await rows('SELECT stageId FROM "Deal" WHERE id = ?', [dealId]))[0].stageId === wonStage, { what: 'the deal in the WON stage' });
    await waitFor(() => driver.findElement({ css: `[data-slot=deal-column][data-stage-id="${wonStage}"] [data-deal-id="${dealId}"]` }), { what: 'the card in the WON column' });
    const [won] = await rows('SELECT wonAt, closedAt, stageChangedAt, updatedAt, lostReason FROM "Deal" WHERE id = ?', [dealId]);
    assert.ok(won.wonAt);
    assert.equal(won.closedAt, won.wonAt);
    assert.equal(won.stageChangedAt, won.wonAt);
    assert.equal(won.lostReason, 'Цена'); // a stage change keeps the reason
    const activities = await rows('SELECT type, message FROM "DealActivity" WHERE dealId = ? ORDER BY createdAt', [dealId]);
    assert.deepEqual(activities.slice(-2), [
      { type: 'LOST', message: 'Сделка проиграна' },
      { type: 'WON', message: 'Сделка выиграна' },
    ]);

    await uploaded();
    const onServer = serverRecord('Deal', dealId);
    assert.equal(onServer.stageId, wonStage);
    assert.equal(onServer.wonAt, won.wonAt);
    assert.equal(onServer.closedAt, won.closedAt);
    assert.equal(onServer.stageChangedAt, won.stageChangedAt);
    assert.ok(serverActivities(dealId).some((row) => row.type === 'WON' && row.message === 'Сделка выиграна'));

    // The demo's rule for the won stage assigns a task, once, and the task comes back through sync.
    const [{ title, stageName }] = await rows('SELECT d.title AS title, s.name AS stageName FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId WHERE d.id = ?', [dealId]);
    const taskTitle = `Сделка «${title}»: ${stageName}`;
    const ruleTasks = () => server.sql(`SELECT id FROM record WHERE tbl = 'Task' AND json_extract(data, '$.title') = '${taskTitle.replaceAll("'", "''")}'`);
    await waitFor(() => ruleTasks().length > 0, { what: 'the rule\'s task on the server' });
    await waitFor(async () => (await rows('SELECT id FROM "Task" WHERE title = ?', [taskTitle])).length === 1, { what: 'the rule\'s task through sync', timeout: 20000 });
    assert.equal(ruleTasks().length, 1);
  });

  test('the activity stream opens the won deal on the board, expanded', async () => {
    await chooseMode('Активные');
    await (await byText('[data-slot=deal-board-view] button', 'Активность')).click();
    const entry = await waitFor(
      () => driver.executeScript('return [...document.querySelectorAll("[data-slot=stream-entry]")].find((e) => e.textContent.includes("Сделка выиграна")) ?? null'),
      { what: 'the won entry in the stream' },
    );
    await saveScreenshot(display.display, 'deals-activity-stream');
    await entry.click();
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=activity-stream]' })).length === 0, { what: 'the stream to close' });
    await waitFor(async () => (await (await card(dealId)).getAttribute('data-expanded')) === 'true', { what: 'the card expanded' });
    const pressed = await (await byText('[data-slot=deal-board-view] button', 'Закрытые')).getAttribute('aria-pressed');
    assert.equal(pressed, 'true');
  });

  test('the deal editor creates a deal with a Russian-typed budget and edits it', async () => {
    await chooseMode('Активные');
    await (await byText('[data-slot=deal-board-view] button', 'Новая сделка')).click();
    const dialog = await waitFor(() => driver.findElement({ css: '[data-slot=deal-editor]' }), { what: 'the editor' });
    // The form is filled once the stages and the field definitions have been read.
    const title = await waitFor(() => dialog.findElement({ xpath: './/label[normalize-space()="Название"]/following::input[1]' }), { what: 'the form' });
    await title.sendKeys('Сделка из редактора');
    const budget = await dialog.findElement({ xpath: './/label[normalize-space()="Бюджет"]/following::input[1]' });
    await budget.sendKeys('1 500,50');
    await saveScreenshot(display.display, 'deals-editor');
    await (await byText('[data-slot=deal-editor] button', 'Создать')).click();
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=deal-editor]' })).length === 0, { what: 'the editor to close' });
    await waitFor(async () => (await bodyText()).includes('Сделка создана'), { what: 'the created toast' });

    const [created] = await rows('SELECT id, budget, budgetOriginal, budgetCurrency, wonAt, closedAt, ownerId FROM "Deal" WHERE title = ?', ['Сделка из редактора']);
    assert.deepEqual({ ...created, id: undefined, ownerId: undefined }, { id: undefined, ownerId: undefined, budget: 1500.5, budgetOriginal: 1500.5, budgetCurrency: 'RUB', wonAt: null, closedAt: null });
    assert.ok(created.ownerId);
    const [activity] = await rows('SELECT type, message FROM "DealActivity" WHERE dealId = ?', [created.id]);
    assert.deepEqual(activity, { type: 'CREATED', message: 'Сделка создана' });

    await (await cardButton(created.id, 'Редактировать')).click();
    const editor = await waitFor(() => driver.findElement({ css: '[data-slot=deal-editor]' }), { what: 'the editor' });
    const name = await waitFor(() => editor.findElement({ xpath: './/label[normalize-space()="Название"]/following::input[1]' }), { what: 'the form' });
    await waitFor(async () => (await name.getAttribute('value')) === 'Сделка из редактора', { what: 'the form filled' });
    await name.sendKeys(Key.END, ' — правка');
    await (await byText('[data-slot=deal-editor] button', 'Сохранить')).click();
    await waitFor(async () => (await rows('SELECT title FROM "Deal" WHERE id = ?', [created.id]))[0].title === 'Сделка из редактора — правка', { what: 'the edited title' });
    // Editing writes no activity row.
    assert.equal((await rows('SELECT COUNT(*) AS n FROM "DealActivity" WHERE dealId = ?', [created.id]))[0].n, 1);
    await uploaded();
    assert.equal(serverRecord('Deal', created.id)?.budget, 1500.5);
  });

  test('a deal chosen in the palette opens on the board, expanded and in view', async () => {
    // The oldest open deal of the default pipeline stands last in its column.
    const [deal] = await rows(
      `SELECT d.id, d.title FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1
       WHERE d.closedAt IS NULL ORDER BY d.updatedAt ASC LIMIT 1`,
    );
    await driver.findElement({ css: '[data-slot=sidebar] button[data-section=dashboard]' }).click();
    await driver.executeScript('document.activeElement?.blur?.()');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor(() => driver.findElement({ css: 'input[aria-label="Команда или поиск"]' }), { what: 'the palette' });
    await driver.actions().sendKeys(deal.title).perform();
    const option = await waitFor(
      () => driver.executeScript('return [...document.querySelectorAll("[role=option]")].find((o) => o.textContent === arguments[0] + "Сделки") ?? null', deal.title),
      { what: 'the deal in the palette' },
    );
    await option.click();
    await waitFor(async () => (await (await card(deal.id)).getAttribute('data-expanded')) === 'true', { what: 'the card expanded' });
    const inView = await driver.executeScript(
      `const card = arguments[0].getBoundingClientRect(); const column = arguments[0].closest('[data-slot=deal-column]').getBoundingClientRect();
       return card.top < column.bottom && card.bottom > column.top;`,
      await card(deal.id),
    );
    assert.equal(inView, true);
    await saveScreenshot(display.display, 'deals-open-target');
  });

  test('a deal moved by another member moves on the board without a reload', async () => {
    await chooseMode('Активные');
    const [deal] = await rows(
      `SELECT d.id, d.stageId FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1
       WHERE d.closedAt IS NULL ORDER BY d.updatedAt DESC LIMIT 1`,
    );
    const [{ id: target }] = await rows(
      `SELECT s.id FROM "Stage" s JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1 WHERE s.type = 'OPEN' AND s.id <> ? ORDER BY s."order" LIMIT 1`,
      [deal.stageId],
    );
    await card(deal.id);
    const member = await login(server, EXECUTOR);
    const now = new Date().toISOString();
    const answer = await write(server, member.token, [{ op: 'PATCH', table: 'Deal', id: deal.id, data: { stageId: target, stageChangedAt: now, updatedAt: now } }]);
    assert.equal(answer.status, 200, answer.text);
    await waitFor(() => driver.findElement({ css: `[data-slot=deal-column][data-stage-id="${target}"] [data-deal-id="${deal.id}"]` }), {
      what: 'the card in the column the colleague chose',
      timeout: 20000,
    });
  });

  test('a project made from a deal is linked once and opens in the projects section', async () => {
    await chooseMode('Активные');
    const [deal] = await rows('SELECT id, title FROM "Deal" WHERE title = ?', ['Сделка из редактора — правка']);
    const title = await (await card(deal.id)).findElement({ css: '[data-slot=deal-title]' });
    // The card may stand in a column scrolled out of view: clicked in the page.
    if ((await title.getAttribute('aria-expanded')) !== 'true') await driver.executeScript('arguments[0].click()', title);
    const create = await cardButton(deal.id, 'Создать проект из сделки');
    // Two quick presses make one project.
    await driver.executeScript('arguments[0].click(); arguments[0].click();', create);
    await waitFor(async () => (await bodyText()).includes('Проект создан из сделки'), { what: 'the toast' });
    const projects = await rows('SELECT id, name, status FROM "Project" WHERE dealId = ?', [deal.id]);
    assert.equal(projects.length, 1);
    assert.deepEqual({ name: projects[0].name, status: projects[0].status }, { name: deal.title, status: 'ACTIVE' });
    const badge = await waitFor(() => (card(deal.id).then((element) => element.findElement({ css: 'button[title="Открыть связанный проект"]' }))), { what: 'the project badge' });
    await driver.executeScript('arguments[0].click()', badge);
    await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-slot=content]")?.dataset.section ?? null')) === 'projects', {
      what: 'the projects section',
    });
  });
});
