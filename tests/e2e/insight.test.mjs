// The dashboard and the analytics in the real app, signed in to velmora-server's demo: the
// figures the page draws agree with the local database, and the compact money the page writes
// is what the web view's own ru-RU compact notation writes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';

let display;
let server;
let home;
let app;
let driver;

const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const text = (css) => driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText.trim())', css);

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 820 });
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('insight in the app', () => {
  test('a new user lands on the dashboard, whose counters agree with the synced database', async () => {
    // Wait until the demo's deals have arrived and the dashboard shows them.
    const [{ n: openDeals }] = await waitFor(async () => {
      const found = await rows('SELECT COUNT(*) AS n FROM "Deal" WHERE "closedAt" IS NULL');
      return found[0].n > 0 ? found : null;
    }, { what: 'the demo deals', timeout: 20000 });
    const tiles = await waitFor(async () => {
      const found = await text('[data-slot=dashboard-tile]');
      return found.length === 4 && found[0].includes(String(openDeals)) ? found : null;
    }, { what: 'the dashboard tiles' });
    const [{ n: openTasks }] = await rows(`SELECT COUNT(*) AS n FROM "Task" WHERE status != 'DONE'`);
    const [{ n: newLeads }] = await rows(`SELECT COUNT(*) AS n FROM "Lead" WHERE status = 'NEW'`);
    assert.deepEqual(
      tiles.map((tile) => tile.split('\n').slice(0, 2)),
      [['Открытые сделки', String(openDeals)], ['Открытые задачи', String(openTasks)], ['Новые лиды', String(newLeads)], ['Выиграно за месяц', tiles[3].split('\n')[1]]],
    );
    const amount = '[₽$€₮]\\d[\\d,]*([ \\u00a0](тыс\\.|млн|млрд))?';
    assert.match(tiles[0].split('\n')[2], new RegExp(`^(—|${amount}( · ${amount})*)$`));
    const greeting = await driver.executeScript('return document.querySelector("[data-slot=dashboard] h1").innerText');
    assert.match(greeting, /^(Доброй ночи|Доброе утро|Добрый день|Добрый вечер), /);
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'dashboard-1280');
  });

  test('the compact amounts match the web view\'s own ru-RU compact notation', async () => {
    // Our formatter composes the compact form itself (so that tests in Node agree); here the
    // real window's Intl must write the same figures.
    const cases = [
      [950, '950'],
      [1500, '1,5 тыс.'],
      [120_000, '120 тыс.'],
      [333_333, '333,3 тыс.'],
      [1_000_000, '1 млн'],
      [1_200_000, '1,2 млн'],
      [1_500_000, '1,5 млн'],
      [2_500_000_000, '2,5 млрд'],
    ];
    const written = await driver.executeScript(
      `return arguments[0].map(([value]) => new Intl.NumberFormat('ru-RU', { notation: 'compact', compactDisplay: 'short', maximumFractionDigits: 1 }).format(value).replace(/\\u00a0/g, ' '))`,
      cases,
    );
    assert.deepEqual(written, cases.map(([, expected]) => expected));
  });

  test('analytics draws its reports and the period switch narrows the conversion', async () => {
    await driver.findElement({ css: '[data-slot=sidebar] button[data-section=analytics]' }).click();
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=report]' })).length === 6, { what: 'six reports' });
    const [{ won, lost }] = await rows(`SELECT SUM(CASE WHEN "wonAt" IS NOT NULL THEN 1 ELSE 0 END) AS won,
      SUM(CASE WHEN "closedAt" IS NOT NULL AND "wonAt" IS NULL THEN 1 ELSE 0 END) AS lost FROM "Deal"`);
    const conversion = async () => (await text('[data-slot=report][aria-label="Конверсия"]'))[0];
    if (won + lost > 0) assert.match(await conversion(), new RegExp(`${Math.round((won / (won + lost)) * 100)}%`));
    const funnel = await rows(`SELECT COUNT(*) AS n FROM "Stage" WHERE "pipelineId" = (SELECT id FROM "Pipeline" ORDER BY isDefault DESC, "order" LIMIT 1)`);
    const funnelRows = await driver.executeScript('return document.querySelectorAll(\'[data-slot=report][aria-label="Воронка продаж"] [data-slot=bar-row]\').length');
    assert.equal(funnelRows, funnel[0].n);
    const year = new Date().getFullYear();
    const [{ won: wonThisYear, lost: lostThisYear }] = await rows(
      `SELECT SUM(CASE WHEN "wonAt" IS NOT NULL THEN 1 ELSE 0 END) AS won,
        SUM(CASE WHEN "closedAt" IS NOT NULL AND "wonAt" IS NULL THEN 1 ELSE 0 END) AS lost FROM "Deal" WHERE COALESCE("wonAt", "closedAt") >= ?`,
      [new Date(year, 0, 1).toISOString()],
    );
    await driver.findElement({ xpath: '//button[normalize-space()="Год"]' }).click();
    await waitFor(async () => {
      const shown = await conversion();
      return wonThisYear + lostThisYear === 0
        ? shown.includes('Пока нет данных.')
        : shown.includes(`${Math.round((wonThisYear / (wonThisYear + lostThisYear)) * 100)}%`);
    }, { what: 'the conversion of this year' });
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'analytics-1280');
  });
});
