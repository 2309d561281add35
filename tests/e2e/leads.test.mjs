// The leads section in the real app against velmora-server's demo: converting a lead puts the
// contact, the deal (first stage of the default pipeline) and the lead's new status on the
// server, and a lead added by another member arrives and bumps the sidebar's counter.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, pageDb, pageRows, saveScreenshot, startDisplay, submitLogin, twoFrames, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, EXECUTOR, OWNER, login, startServer, uuid, write } from '../server/helpers.mjs';

const DB = 'velmora-crm.db';

let display;
let server;
let home;
let app;
let driver;

const rows = (sql, params = []) => pageRows(driver, DB, sql, params);
const serverRecord = (table, id) => {
  const [found] = server.sql(`SELECT data FROM record WHERE tbl = '${table}' AND id = '${id}'`);
  return found ? JSON.parse(found.data) : null;
};
const sidebarCount = () =>
  driver.executeScript('return document.querySelector("[data-slot=sidebar] button[data-section=leads] [data-slot=attention-count]")?.textContent ?? ""');

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1280, height: 820 });
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
  await driver.findElement({ css: '[data-slot=sidebar] button[data-section=leads]' }).click();
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=lead-row]' })).length > 0, { what: 'the demo leads', timeout: 20000 });
});

after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

describe('leads in the app', () => {
  test('converting a lead puts contact, deal and status on the server', async () => {
    const [lead] = await rows(`SELECT id, name FROM "Lead" WHERE status != 'CONVERTED' AND name IS NOT NULL ORDER BY "createdAt" DESC LIMIT 1`);
    const button = await waitFor(
      () => driver.findElement({ css: `[data-lead-id="${lead.id}"] button[aria-label="Конвертировать в сделку"]` }),
      { what: 'the convert button' },
    );
    await button.click();
    const [converted] = await waitFor(async () => {
      const found = await rows(`SELECT "convertedDealId", "contactId" FROM "Lead" WHERE id = ? AND status = 'CONVERTED'`, [lead.id]);
      return found.length ? found : null;
    }, { what: 'the converted lead' });
    await waitFor(async () => (await pageDb(driver, 'getUploadQueueStats', { db: DB })).count === 0, { what: 'the upload', timeout: 20000 });

    const deal = serverRecord('Deal', converted.convertedDealId);
    assert.ok(deal, 'the deal is on the server');
    const [firstStage] = server.sql(
      `SELECT s.id FROM record s JOIN record p ON p.tbl = 'Pipeline' AND p.id = json_extract(s.data, '$.pipelineId')
       WHERE s.tbl = 'Stage' AND json_extract(p.data, '$.isDefault') = 1 AND s.organization_id = p.organization_id AND p.organization_id = (SELECT organization_id FROM record WHERE tbl = 'Deal' AND id = '${converted.convertedDealId}')
       ORDER BY json_extract(s.data, '$.order') LIMIT 1`,
    );
    assert.equal(deal.stageId, firstStage.id);
    assert.equal(deal.title, lead.name.trim());
    assert.equal(deal.contactId, converted.contactId);
    assert.ok(serverRecord('Contact', converted.contactId), 'the contact is on the server');
    assert.equal(serverRecord('Lead', lead.id).status, 'CONVERTED');
    const feed = server.sql(`SELECT data FROM record WHERE tbl = 'DealActivity' AND json_extract(data, '$.dealId') = '${converted.convertedDealId}'`);
    assert.ok(feed.some((row) => JSON.parse(row.data).message.startsWith('Сделка создана из лида · ')));
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'leads-1280');
  });

  test('a lead added by another member appears and bumps the counter', async () => {
    const before = Number((await sidebarCount()) || 0);
    const member = await login(server, EXECUTOR);
    const id = uuid();
    const now = new Date().toISOString();
    const answer = await write(server, member.token, [
      { op: 'PUT', table: 'Lead', id, data: { name: 'Лид от коллеги', source: 'PHONE', status: 'NEW', createdAt: now, updatedAt: now } },
    ]);
    assert.equal(answer.status, 200, answer.text);
    await waitFor(async () => (await driver.findElements({ css: `[data-lead-id="${id}"]` })).length === 1, { what: 'the colleague\'s lead', timeout: 20000 });
    await waitFor(async () => Number(await sidebarCount()) === before + 1, { what: 'the counter to grow' });
  });
});
