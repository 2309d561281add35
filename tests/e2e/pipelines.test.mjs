// Pipelines and automation rules in the real app, signed in to a real velmora-server with its
// demo workspace: the role gate of the pipelines view, a rule made in the app that the server
// runs when a deal is moved on the board (its task comes back through sync), and a new pipeline
// made the default, whose stages the deal board then shows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file

let display;
let server;
let home;
let app;
let driver;

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const bodyText = () => driver.executeScript('return document.body.innerText');
const serverRows = (table, where) =>
  server.sql(`SELECT id, organization_id AS workspace, data FROM record WHERE tbl = '${table}' AND ${where}`).map((row) => ({ id: row.id, workspace: row.workspace, ...JSON.parse(row.data) }));

function uploaded() {
  return waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 20000 });
}

/** The element matching `css` whose text is exactly `text` (trimmed). */
function byText(css, text) {
  return waitFor(
    () => driver.executeScript('return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null', css, text),
    { what: `${css} "${text}"` },
  );
}

async function signIn(email) {
  await submitLogin(driver, email, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
}

async function signOut() {
  await driver.findElement({ css: 'button[aria-label="Выйти"]' }).click();
  await (await byText('[data-slot=sign-out-dialog] button', 'Выйти')).click();
  await waitFor(async () => (await driver.findElements({ css: 'input[type=email]' })).length === 1, { what: 'the login view' });
}

async function openSection(key, slot) {
  await driver.findElement({ css: `[data-slot=sidebar] button[data-section=${key}]` }).click();
  await waitFor(async () => (await driver.findElements({ css: `[data-slot=${slot}]` })).length === 1, { what: `the ${key} section` });
}

/** Opens the drop-down list labelled `label` in the open dialog and picks `option`. */
async function choose(label, option) {
  const labelElement = await byText('[role=dialog] label', label);
  const trigger = await driver.findElement({ css: `[id="${await labelElement.getAttribute('for')}"]` });
  await trigger.click();
  await (await byText('[role=option]', option)).click();
  await waitFor(async () => (await driver.executeScript('return arguments[0].textContent.trim()', trigger)) === option, { what: `"${option}" chosen in "${label}"` });
}

async function typeInto(label, text) {
  const labelElement = await byText('[role=dialog] label', label);
  const input = await driver.findElement({ css: `[id="${await labelElement.getAttribute('for')}"]` });
  await input.clear();
  await input.sendKeys(text);
}

const pipelineRow = (name) =>
  waitFor(
    () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[data-slot=pipeline-row]')].find((row) => row.querySelector('[data-slot=pipeline-name]')?.textContent.trim() === arguments[0]) ?? null`,
        name,
      ),
    { what: `the pipeline "${name}"` },
  );

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 860 });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('pipelines and automation rules in the app', () => {
  test('a member without managing rights sees the pipelines and their stages, but no create, rename, delete or default controls', async () => {
    await signIn(EXECUTOR);
    await openSection('pipelines', 'pipelines-view');
    const main = await pipelineRow('Основная воронка');
    await pipelineRow('Доработки и поддержка');
    assert.equal((await driver.findElements({ css: '[data-slot=pipelines-view] button' })).length, 2, 'only the two "Стадии" buttons');
    for (const label of ['Сделать воронкой по умолчанию', 'Переименовать', 'Удалить']) {
      assert.equal((await driver.findElements({ css: `[data-slot=pipelines-view] button[aria-label="${label}"]` })).length, 0, label);
    }
    await (await main.findElement({ xpath: './/button[normalize-space()="Стадии"]' })).click();
    await waitFor(() => driver.findElement({ css: '[data-slot=stage-columns-dialog]' }), { what: 'the stage columns dialog' });
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=stage-row]' })).length === 7, { what: 'the seven stages' });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the dialog to close' });
    await signOut();
  });

  test('a rule "deal enters Квалификация → Назначить задачу" made here runs on the server when a deal is moved there, and its task arrives in the tasks section', async () => {
    await signIn(OWNER);
    await openSection('automations', 'automations-view');
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=rule-row]' })).length === 6, { what: 'the six demo rules', timeout: 30000 });
    await saveScreenshot(display.display, 'automations-list');

    await (await byText('[data-slot=automations-view] button', 'Правило')).click();
    await waitFor(() => driver.findElement({ css: '[data-slot=rule-editor]' }), { what: 'the rule editor' });
    await typeInto('Название', 'Квалификация — задача владельцу');
    await choose('Триггер', 'Сделка → стадия');
    await choose('Стадия', 'Квалификация');
    await choose('Действие', 'Назначить задачу');
    await saveScreenshot(display.display, 'automations-editor');
    await (await byText('[role=dialog] button', 'Сохранить')).click();
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=rule-editor]' })).length === 0, { what: 'the editor to close' });
    await waitFor(async () => (await bodyText()).includes('Правило создано'), { what: 'the toast' });
    const summary = await byText('[data-slot=rule-summary]', 'Сделка → стадия: Квалификация → Назначить задачу');
    assert.ok(summary);

    const [qualification] = await rows(`SELECT s.id FROM "Stage" s JOIN "Pipeline" p ON p.id = s.pipelineId WHERE p.isDefault = 1 AND s.name = ?`, ['Квалификация']);
    await uploaded();
    const [rule] = serverRows('AutomationRule', `json_extract(data, '$.name') = 'Квалификация — задача владельцу'`);
    assert.deepEqual(
      { triggerType: rule.triggerType, triggerValue: rule.triggerValue, actionType: rule.actionType, isActive: rule.isActive, actionConfig: rule.actionConfig ?? null, conditions: rule.conditions ?? null },
      { triggerType: 'DEAL_STAGE_CHANGED', triggerValue: qualification.id, actionType: 'ASSIGN_TASK', isActive: 1, actionConfig: null, conditions: null },
    );

    // An open deal of the default pipeline in another stage, moved with its card's stage list.
    await openSection('deals', 'deal-board-view');
    const [deal] = await rows(
      `SELECT d.id, d.title FROM "Deal" d JOIN "Stage" s ON s.id = d.stageId JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1
       WHERE d.closedAt IS NULL AND s.type = 'OPEN' AND s.id <> ? ORDER BY d.updatedAt DESC LIMIT 1`,
      [qualification.id],
    );
    const card = await waitFor(() => driver.findElement({ css: `[data-slot=deal-card][data-deal-id="${deal.id}"]` }), { what: 'the card', timeout: 30000 });
    const stageList = await card.findElement({ css: 'select[aria-label="Стадия"]' });
    await stageList.findElement({ css: `option[value="${qualification.id}"]` }).click();
    await waitFor(async () => (await rows('SELECT stageId FROM "Deal" WHERE id = ?', [deal.id]))[0].stageId === qualification.id, { what: 'the deal in Квалификация' });

    // The server makes the task while it applies the move; it comes back through sync.
    const title = `Сделка «${deal.title}»: Квалификация`;
    const [task] = await waitFor(async () => {
      const found = await rows('SELECT id, title, description, status, assigneeIds FROM "Task" WHERE title = ?', [title]);
      return found.length > 0 ? found : null;
    }, { what: 'the rule\'s task to arrive through sync', timeout: 30000 });
    assert.equal(task.status, 'TODO');
    assert.match(task.description, /Правило «Квалификация — задача владельцу»/);
    assert.match(task.description, new RegExp(`/deals/${deal.id}`));
    assert.equal(JSON.parse(task.assigneeIds).length, 1);

    await openSection('tasks', 'task-board-view');
    const search = await waitFor(() => driver.findElement({ css: 'input[placeholder="Поиск задач…"]' }), { what: 'the task search' });
    await search.sendKeys(deal.title);
    await byText('[data-slot=task-title]', title);
  });

  test('a pipeline created here with its first stage and made the default gives the deal board its stages; a custom field added from the board', async () => {
    await openSection('pipelines', 'pipelines-view');
    await pipelineRow('Основная воронка');
    await (await byText('[data-slot=pipelines-view] button', 'Воронка')).click();
    const name = await driver.findElement({ css: '[data-slot=pipeline-create] input' });
    await name.sendKeys('Партнёрские продажи', Key.ENTER);
    const row = await pipelineRow('Партнёрские продажи');
    await waitFor(async () => (await row.getText()).includes('1 стадий · 0 сделок'), { what: 'the counts of the new pipeline' });
    await waitFor(async () => (await bodyText()).includes('Воронка создана'), { what: 'the toast' });

    await (await row.findElement({ css: 'button[aria-label="Сделать воронкой по умолчанию"]' })).click();
    await waitFor(
      () => driver.executeScript(`return document.querySelector('[data-slot=pipeline-row] [data-slot=pipeline-name]')?.textContent === 'Партнёрские продажи'`),
      { what: 'the new default at the top' },
    );
    assert.ok((await row.getText()).includes('по умолчанию'));

    // A second column through the stages dialog.
    await (await row.findElement({ xpath: './/button[normalize-space()="Стадии"]' })).click();
    const add = await waitFor(() => driver.findElement({ css: '[data-slot=stage-columns-dialog] input[placeholder="Например: Согласование"]' }), { what: 'the stages dialog' });
    await add.sendKeys('Согласование', Key.ENTER);
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=stage-row]' })).length === 2, { what: 'the added column' });
    await saveScreenshot(display.display, 'pipelines-stages-dialog');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the dialog to close' });
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'pipelines-view');

    await openSection('deals', 'deal-board-view');
    await waitFor(
      async () =>
        JSON.stringify(await driver.executeScript(`return [...document.querySelectorAll('[data-slot=deal-column]')].map((column) => column.getAttribute('aria-label'))`)) ===
        JSON.stringify(['Новая', 'Согласование']),
      { what: 'the columns of the new default pipeline' },
    );

    // The deal board's "Поля" opens the custom fields dialog; a field added there gets its key and
    // the workspace of the default pipeline.
    await (await byText('[data-slot=deal-board-view] button', 'Поля')).click();
    const dialog = await waitFor(() => driver.findElement({ css: '[data-slot=custom-fields-dialog]' }), { what: 'the custom fields dialog' });
    await waitFor(async () => (await dialog.getText()).includes('Поля (5)'), { what: 'the five demo fields' });
    await (await dialog.findElement({ css: 'input[placeholder="Источник лида"]' })).sendKeys('Партнёр', Key.ENTER);
    await waitFor(async () => (await dialog.getText()).includes('Поля (6)'), { what: 'the added field' });
    await saveScreenshot(display.display, 'pipelines-custom-fields');
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    await uploaded();
    const [field] = serverRows('CustomFieldDef', `json_extract(data, '$.label') = 'Партнёр'`);
    assert.match(field.fieldKey, /^field_[0-9a-z]{4}$/);
    assert.deepEqual([field.entity, field.type, field.options ?? null, field.order], ['DEAL', 'TEXT', null, 5]);

    const [created] = serverRows('Pipeline', `json_extract(data, '$.name') = 'Партнёрские продажи'`);
    // The server gave it the workspace; in that workspace it is the only default.
    assert.equal(created.workspace, created.organizationId);
    assert.equal(field.organizationId, created.workspace);
    assert.deepEqual(
      serverRows('Pipeline', `organization_id = '${created.workspace}' AND json_extract(data, '$.isDefault') = 1`).map((pipeline) => pipeline.name),
      ['Партнёрские продажи'],
    );
    assert.deepEqual(
      serverRows('Stage', `json_extract(data, '$.pipelineId') = '${created.id}'`)
        .map((stage) => [stage.name, stage.order, stage.type, stage.color])
        .sort((a, b) => a[1] - b[1]),
      [
        ['Новая', 0, 'OPEN', '#94a3b8'],
        ['Согласование', 1, 'OPEN', '#94a3b8'],
      ],
    );
  });
});
