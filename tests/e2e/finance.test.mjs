// The catalog, invoices and team in the real app against a real velmora-server with its demo
// workspace: an invoice made of a catalog line and a line typed by hand, paid in full, reaches the
// server with its status; an owner's change of a member's rate reaches the server; a manager and
// an executor see only what their role allows, and nothing these views queued was refused.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file
const MANAGER = 'ekaterina@kedr.example';

let display;
let server;
let home;
let app;
let driver;

const db = (op, args) => pageDb(driver, op, args);
const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const bodyText = () => driver.executeScript('return document.body.innerText.replace(/\\u00a0/g, " ")');
const serverRows = (table, where) =>
  server.sql(`SELECT id, data FROM record WHERE tbl = '${table}' AND ${where}`).map((row) => ({ id: row.id, ...JSON.parse(row.data) }));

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

const byCss = (css) => waitFor(() => driver.findElement({ css }), { what: css });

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
  await waitFor(async () => (await driver.findElements({ css: `[data-slot=${slot}]` })).length >= 1, { what: `the ${key} section` });
}

async function typeInto(css, text) {
  const input = await byCss(css);
  await input.clear();
  await input.sendKeys(text);
}

async function typeIntoLabelled(label, text) {
  const labelElement = await byText('[role=dialog] label', label);
  await typeInto(`[id="${await labelElement.getAttribute('for')}"]`, text);
}

const textOf = (css) => driver.executeScript('return (document.querySelector(arguments[0])?.textContent ?? "").replace(/\\u00a0/g, " ")', css);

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

describe('finance and team in the app', () => {
  test('an owner adds a catalog entry, invoices it with a typed line, records the full payment, and the paid invoice reaches the server', async () => {
    await signIn(OWNER);
    await openSection('catalog', 'catalog-view');
    await (await byText('[data-slot=catalog-view] button', 'Позиция')).click();
    await byCss('[role=dialog]');
    await typeIntoLabelled('Название', 'Годовое сопровождение');
    await typeIntoLabelled('Артикул', 'SUP-Y1');
    await typeIntoLabelled('Единица', 'проект');
    await typeIntoLabelled('Цена, ₽', '12000');
    await (await byText('[role=dialog] button', 'Сохранить')).click();
    await waitFor(async () => (await bodyText()).includes('Позиция добавлена'), { what: 'the toast' });
    await byText('[data-slot=catalog-row] span', 'Годовое сопровождение');
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'finance-catalog');

    await openSection('invoices', 'invoices-view');
    await (await byText('[data-slot=invoices-view] button', 'Счёт')).click();
    await byCss('[data-slot=invoice-editor]');
    await waitFor(async () => (await bodyText()).includes('Счёт создан'), { what: 'the toast' });
    const [invoice] = await rows('SELECT id, number, status FROM "Invoice" ORDER BY createdAt DESC LIMIT 1');
    assert.match(invoice.number, /^СЧ-\d{6}-\d{4}$/);
    assert.equal(invoice.status, 'DRAFT');

    await (await byCss('[aria-label="Из каталога"]')).click();
    await (await byText('[role=option]', 'Годовое сопровождение')).click();
    await byText('[data-slot=invoice-line] span', 'Годовое сопровождение');
    await typeInto('input[aria-label="Название позиции"]', 'Обучение сотрудников');
    await typeInto('input[aria-label="Цена"]', '3000');
    await (await byCss('button[aria-label="Добавить позицию"]')).click();
    await byText('[data-slot=invoice-line] span', 'Обучение сотрудников');
    await waitFor(async () => (await textOf('[data-slot=invoice-total]')) === '15 000 RUB', { what: 'the total' });

    // An empty amount pays what remains: the draft becomes paid in the same transaction.
    assert.equal(await (await byCss('input[aria-label="Сумма оплаты"]')).getAttribute('placeholder'), '15000');
    await (await byText('[data-slot=invoice-payments] button', 'Оплата')).click();
    await waitFor(async () => (await textOf('[data-slot=invoice-badge]')) === 'Оплачен', { what: 'the paid badge' });
    await waitFor(async () => (await textOf('[data-slot=invoice-paid]')) === '15 000 RUB из 15 000 RUB', { what: 'the paid sum' });
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'finance-invoice-editor');

    await (await byText('[data-slot=invoice-editor] button', 'К списку')).click();
    const row = await waitFor(
      () => driver.executeScript('return [...document.querySelectorAll("[data-slot=invoice-row]")].find((r) => r.textContent.includes(arguments[0])) ?? null', invoice.number),
      { what: 'the invoice in the list' },
    );
    assert.match((await row.getText()).replace(/\u00a0/g, ' '), /15 000 RUB\s*Оплачен/);
    await saveScreenshot(display.display, 'finance-invoice-list');

    await uploaded();
    const [stored] = serverRows('Invoice', `id = '${invoice.id}'`);
    assert.equal(stored.status, 'PAID');
    assert.equal(stored.number, invoice.number);
    const lines = serverRows('InvoiceItem', `json_extract(data, '$.invoiceId') = '${invoice.id}'`).map((line) => [line.name, line.quantity, line.price]);
    assert.deepEqual(lines.sort(), [['Годовое сопровождение', 1, 12000], ['Обучение сотрудников', 1, 3000]]);
    const payments = serverRows('InvoicePayment', `json_extract(data, '$.invoiceId') = '${invoice.id}'`).map((payment) => payment.amount);
    assert.deepEqual(payments, [15000]);
  });

  test("an owner changes a member's rate and plan; the server takes them and keeps the member's role", async () => {
    await openSection('team', 'team-view');
    const [igor] = await rows('SELECT id FROM "User" WHERE email = ?', [EXECUTOR]);
    const row = await byCss(`[data-slot=member-row][data-member-id="${igor.id}"]`);
    await (await row.findElement({ css: 'button[aria-label="Редактировать"]' })).click();
    await byCss('[role=dialog]');
    await waitFor(async () => (await (await byCss('[role=dialog] input[inputmode=decimal]')).getAttribute('value')) === '2200', { what: 'the stored rate' });
    await typeIntoLabelled('Себестоимость часа, ₽', '2750');
    await typeIntoLabelled('Личный план продаж на месяц, ₽', '300000');
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'finance-member-editor');
    await (await byText('[role=dialog] button', 'Сохранить')).click();
    await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'the editor to close' });
    await waitFor(async () => (await row.findElement({ css: '[data-slot=member-rate]' }).getText()).replace(/\u00a0/g, ' ') === '2 750 RUB', { what: 'the new rate' });
    await saveScreenshot(display.display, 'finance-team');
    await uploaded();
    const [stored] = serverRows('User', `id = '${igor.id}'`);
    assert.equal(stored.hourlyRate, 2750);
    assert.equal(stored.monthlyRevenueGoal, 300000);
    assert.equal(stored.role, 'EXECUTOR');
    await signOut();
  });

  test('a manager sees the money columns but no member editor; an executor sees the catalog read-only and no invoices; nothing was refused', async () => {
    await signIn(MANAGER);
    await openSection('team', 'team-view');
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=member-row]' })).length >= 7, { what: 'the members' });
    assert.ok((await bodyText()).includes('План месяца'));
    assert.equal((await driver.findElements({ css: '[data-slot=team-view] button[aria-label="Редактировать"]' })).length, 0);
    await openSection('invoices', 'invoices-view');
    await byText('[data-slot=invoice-row] span', (await rows('SELECT number FROM "Invoice" ORDER BY createdAt DESC LIMIT 1'))[0].number);
    await signOut();

    await signIn(EXECUTOR);
    await openSection('catalog', 'catalog-view');
    await byText('[data-slot=catalog-row] span', 'Годовое сопровождение');
    assert.equal((await driver.findElements({ css: '[data-slot=catalog-view] button[aria-label="Редактировать"], [data-slot=catalog-view] button[aria-label="Удалить"]' })).length, 0);
    const addButtons = await driver.executeScript('return [...document.querySelectorAll("[data-slot=catalog-view] button")].filter((b) => b.textContent.trim() === "Позиция").length');
    assert.equal(addButtons, 0);
    await openSection('team', 'team-view');
    assert.ok(!(await bodyText()).includes('План месяца'));
    await driver.findElement({ css: '[data-slot=sidebar] button[data-section=invoices]' }).click();
    await waitFor(async () => (await bodyText()).includes('Раздел недоступен'), { what: 'the closed section' });
    await saveScreenshot(display.display, 'finance-invoices-closed');

    await uploaded();
    const [refused] = await rows('SELECT COUNT(*) AS n FROM velmora_refused');
    assert.equal(refused.n, 0);
  });
});
