// Companies and contacts in the real app, signed in to a real velmora-server with its demo
// workspace: a company and a contact made on its card reach the server with their link; deleting
// the company removes only its row; a long list is read and drawn a window at a time and deleted
// in one upload; the contact card opens its deal in the deals section.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';
const COMPANY = 'Ольха и партнёры';
const CONTACT = 'Вероника';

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
  return row?.data ? JSON.parse(row.data) : null; // a deleted row is a tombstone without data
};
const writes = () => (server.stderr().match(/POST \/api\/powersync\/write/g) ?? []).length;

function uploaded() {
  return waitFor(async () => (await db('getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload queue to empty', timeout: 30000 });
}

/** The element matching `css` whose text is exactly `text` (its text content, trimmed). */
function byText(css, text) {
  return waitFor(
    () => driver.executeScript('return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null', css, text),
    { what: `${css} "${text}"` },
  );
}

async function openSection(key, slot) {
  await driver.findElement({ css: `[data-slot=sidebar] button[data-section=${key}]` }).click();
  await waitFor(async () => (await driver.findElements({ css: `[data-slot=${slot}]` })).length === 1, { what: `the ${key} section` });
}

async function typeSearch(placeholder, text) {
  const search = await driver.findElement({ css: `input[placeholder="${placeholder}"]` });
  await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text) await search.sendKeys(text);
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer({ args: ['--log-requests'] })]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 860 });
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
  await openSection('companies', 'companies-view');
  // The demo's companies arrive through sync; the list is there once they did.
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=company-row]' })).length > 0, { what: 'the synced companies', timeout: 30000 });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('companies and contacts in the app', () => {
  let companyId;
  let contactId;

  test('a company added from the field and a contact added on its card reach the server with their link', async () => {
    await saveScreenshot(display.display, 'companies-list');
    const field = await driver.findElement({ css: 'input[placeholder="Новая компания…"]' });
    await field.sendKeys(`  ${COMPANY}  `, Key.ENTER);
    await waitFor(async () => (await bodyText()).includes('Компания добавлена'), { what: 'the toast' });
    assert.equal(await field.getAttribute('value'), '');
    const [company] = await rows('SELECT id, createdAt, updatedAt FROM "Company" WHERE name = ?', [COMPANY]);
    companyId = company.id;
    assert.equal(company.createdAt, company.updatedAt);

    // Find it by a search typed in another case (Cyrillic folds as Latin does), then open its card.
    await typeSearch('Поиск компаний…', 'ольха И');
    await (await byText('[data-slot=company-name]', COMPANY)).click();
    const card = await waitFor(() => driver.findElement({ css: '[data-slot=company-card]' }), { what: 'the company card' });
    assert.ok((await card.getText()).includes('У компании пока нет контактов.'));
    const add = await card.findElement({ css: 'button[aria-label="Добавить контакт"]' });
    assert.equal(await add.isEnabled(), false);
    await card.findElement({ css: 'input[placeholder="Имя"]' }).sendKeys(` ${CONTACT} `);
    await card.findElement({ css: 'input[placeholder="Email"]' }).sendKeys('veronika@olha.example', Key.ENTER);
    await waitFor(async () => (await bodyText()).includes('Контакт добавлен'), { what: 'the contact toast' });
    await byText('[data-slot=company-contacts] button', CONTACT);
    const [contact] = await rows('SELECT id, firstName, email, companyId FROM "Contact" WHERE companyId = ?', [companyId]);
    contactId = contact.id;
    assert.deepEqual({ ...contact, id: undefined }, { id: undefined, firstName: CONTACT, email: 'veronika@olha.example', companyId });
    await waitFor(async () => (await card.getText()).includes('Нет сделок.') && (await card.getText()).includes('Нет проектов.'), { what: 'the empty deals and projects' });
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'companies-card');

    await uploaded();
    assert.equal(serverRecord('Company', companyId)?.name, COMPANY);
    assert.equal(serverRecord('Contact', contactId)?.companyId, companyId);

    // The contact's name on the card opens it, expanded, in the contacts section.
    await (await byText('[data-slot=company-contacts] button', CONTACT)).click();
    await waitFor(async () => (await driver.findElements({ css: 'main[data-section=contacts]' })).length === 1, { what: 'the contacts section' });
    await waitFor(() => driver.findElement({ css: `[data-contact-id="${contactId}"] button[aria-expanded=true]` }), { what: 'the contact expanded' });
    await waitFor(() => driver.findElement({ css: '[data-slot=contact-card]' }), { what: 'the contact card' });
    await openSection('companies', 'companies-view');
    await typeSearch('Поиск компаний…', COMPANY);
    await byText('[data-slot=company-name]', COMPANY);
  });

  test('deleting the company removes only its row: the contact keeps its companyId and lists without a company', async () => {
    const row = await driver.findElement({ css: `[data-slot=company-row][data-company-id="${companyId}"]` });
    await row.findElement({ css: 'button[aria-label="Удалить"]' }).click();
    await saveScreenshot(display.display, 'companies-delete');
    const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the confirmation' });
    assert.ok((await dialog.getText()).includes('Контакты компании останутся, но потеряют привязку. Действие необратимо.'));
    await (await byText('[role=dialog] button', 'Удалить')).click();
    await waitFor(async () => (await bodyText()).includes('Компания удалена'), { what: 'the toast' });
    await waitFor(async () => (await bodyText()).includes('Ничего не найдено'), { what: 'the empty search' });
    assert.deepEqual(await rows('SELECT id FROM "Company" WHERE id = ?', [companyId]), []);
    assert.deepEqual(await rows('SELECT companyId FROM "Contact" WHERE id = ?', [contactId]), [{ companyId }]);

    await uploaded();
    assert.equal(serverRecord('Company', companyId), null);
    assert.equal(serverRecord('Contact', contactId)?.companyId, companyId);

    await openSection('contacts', 'contacts-view');
    await typeSearch('Поиск по имени, email, компании…', 'VERONIKA@olha');
    const contactRow = await waitFor(() => driver.findElement({ css: `[data-slot=contact-row][data-contact-id="${contactId}"]` }), { what: 'the contact row' });
    assert.equal((await contactRow.findElements({ css: 'button[title="Открыть компанию"]' })).length, 0);
    assert.ok((await contactRow.getText()).includes('—'));
  });

  test('the contact card lists the deal that points to the contact, and opens it in the deals section', async () => {
    const [stage] = await rows(
      `SELECT s.id, s.pipelineId FROM "Stage" s JOIN "Pipeline" p ON p.id = s.pipelineId AND p.isDefault = 1 WHERE s.type = 'OPEN' ORDER BY s."order" LIMIT 1`,
    );
    const dealId = `deal-${Date.now()}`;
    const at = new Date().toISOString();
    await db('execute', {
      db: DB,
      sql: 'INSERT INTO "Deal" (id, title, budget, budgetCurrency, stageId, pipelineId, contactId, stageChangedAt, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
      params: [dealId, 'Поставка саженцев', 125000, 'RUB', stage.id, stage.pipelineId, contactId, at, at, at],
    });
    await (await byText('[data-slot=contact-name]', CONTACT)).click();
    const card = await waitFor(() => driver.findElement({ css: '[data-slot=contact-card]' }), { what: 'the contact card' });
    await waitFor(async () => (await card.getText()).includes('Сделки (1)'), { what: 'the related deal' });
    assert.ok((await card.getText()).includes('125 000 RUB'));
    assert.ok((await card.getText()).includes('Нет лидов.'));
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'contacts-card');

    await (await byText('[data-slot=related-deals] button', 'Поставка саженцев')).click();
    await waitFor(async () => (await driver.findElements({ css: 'main[data-section=deals]' })).length === 1, { what: 'the deals section' });
    await waitFor(() => driver.findElement({ css: `[data-deal-id="${dealId}"]` }), { what: 'the opened deal', timeout: 15000 });
  });

  test('a long search result is drawn a window at a time; select all and delete removes it in one upload', async () => {
    await uploaded();
    // 1,500 companies in one statement (one upload transaction), then wait until they are on the server.
    await db('execute', {
      db: DB,
      sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)
            INSERT INTO "Company" (id, name, industry, createdAt, updatedAt)
            SELECT 'bulk-' || printf('%04d', i), 'Пакет ' || printf('%04d', i), 'Опт', ?, ? FROM n`,
      params: [new Date().toISOString(), new Date().toISOString()],
    });
    await uploaded();
    assert.equal(server.sql(`SELECT COUNT(*) AS n FROM record WHERE tbl = 'Company' AND id LIKE 'bulk-%' AND data IS NOT NULL`)[0].n, 1500);
    await openSection('companies', 'companies-view');
    await typeSearch('Поиск компаний…', 'Пакет ');
    await byText('[data-slot=company-name]', 'Пакет 0001');
    const drawn = (await driver.findElements({ css: '[data-slot=company-row]' })).length;
    assert.ok(drawn > 5 && drawn < 100, `rows drawn: ${drawn}`);

    // Scrolled to the end, the last rows are read and drawn. (The end moves while rows are
    // measured against their estimate, so each try scrolls again.)
    await waitFor(
      () =>
        driver.executeScript(`const s = document.querySelector('[data-slot=company-table]'); s.scrollTop = s.scrollHeight;
          return [...s.querySelectorAll('[data-slot=company-name]')].some((e) => e.textContent.trim() === 'Пакет 1500');`),
      { what: 'the last row' },
    );

    await driver.findElement({ css: '[data-slot=company-table] button[aria-label="Выбрать все"]' }).click();
    await saveScreenshot(display.display, 'companies-select-all');
    await waitFor(async () => (await bodyText()).includes('Выбрано: 1500'), { what: 'the selection' });
    await saveScreenshot(display.display, 'companies-selection');
    const before = writes();
    await (await byText('[data-slot=selection-bar] button', 'Удалить')).click();
    await waitFor(async () => (await bodyText()).includes('Удалить компании (1500)?'), { what: 'the confirmation' });
    await (await byText('[role=dialog] button', 'Удалить')).click();
    await waitFor(async () => (await bodyText()).includes('Удалено компаний: 1500'), { what: 'the toast' });
    await waitFor(async () => (await bodyText()).includes('Ничего не найдено'), { what: 'the emptied search' });
    assert.equal((await rows(`SELECT COUNT(*) AS n FROM "Company" WHERE id LIKE 'bulk-%'`))[0].n, 0);
    await uploaded();
    assert.equal(writes() - before, 1);
    // A deleted row stays on the server as a tombstone without data.
    assert.equal(server.sql(`SELECT COUNT(*) AS n FROM record WHERE tbl = 'Company' AND id LIKE 'bulk-%' AND data IS NOT NULL`)[0].n, 0);
  });

  test("the contact editor's company select searches the companies and the contact is saved with the one picked", async () => {
    await openSection('contacts', 'contacts-view');
    await (await byText('main button', 'Новый контакт')).click();
    const dialog = await waitFor(() => driver.findElement({ css: '[role=dialog]' }), { what: 'the contact editor' });
    const nameFor = await (await dialog.findElement({ xpath: './/label[normalize-space()="Имя"]' })).getAttribute('for');
    await (await dialog.findElement({ id: nameFor })).sendKeys('Севастьян');
    // The list opens inside the modal dialog, outside its box: typing and a click reach it.
    await (await dialog.findElement({ css: '[data-slot=search-select-trigger]' })).click();
    const search = await waitFor(() => driver.findElement({ css: '[data-slot=search-select-content] input' }), { what: 'the company search' });
    await search.sendKeys('байкал');
    const option = await byText('[data-slot=search-select-content] [role=option]', 'ООО «Байкал Тур»');
    assert.equal((await driver.findElements({ css: '[data-slot=search-select-content] [role=option]' })).length, 1);
    await option.click();
    await waitFor(async () => (await (await dialog.findElement({ css: '[data-slot=search-select-trigger]' })).getAttribute('textContent')).trim() === 'ООО «Байкал Тур»', {
      what: 'the chosen company in the select',
    });
    await (await byText('[role=dialog] button', 'Создать')).click();
    await waitFor(async () => (await bodyText()).includes('Контакт создан'), { what: 'the toast' });
    const saved = await rows('SELECT c.name FROM "Contact" ct JOIN "Company" c ON c.id = ct.companyId WHERE ct.firstName = ?', ['Севастьян']);
    assert.deepEqual(saved, [{ name: 'ООО «Байкал Тур»' }]);
  });
});
