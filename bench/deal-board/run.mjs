// The deals section with 10,000 deals in the real velmora-crm window under Xvfb: first render of
// the board (click on "Сделки" → cards painted) and a drop of a card on another stage column →
// the card painted in its new column, p50 / p95 / max over ROUNDS — beside the same two figures
// of the tasks board with 10,000 tasks, measured in the same run and the same window.
// Run: node bench/deal-board/run.mjs [ROUNDS]   (VELMORA_BUILD_DIR picks the build, default build/)
import { cpus, loadavg } from 'node:os';
import { launchApp, makeHome, pageDb as db, startDisplay, submitLogin, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../../tests/server/helpers.mjs';

const rounds = Number(process.argv[2] ?? 20);
const DB = 'velmora-crm.db';
const DEALS = 10_000;
const TASKS = 10_000;

// The limits the task board is held against: a section is interactive within a second, and a
// drop shows its result within 100 ms.
const FIRST_RENDER_LIMIT = 1000;
const DROP_LIMIT = 100;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function report(label, times, limit) {
  const p95 = percentile(times, 95);
  const ratio = p95 / limit;
  console.log(
    `${label}: p50 ${percentile(times, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms ` +
      `over ${times.length} rounds (limit p95 ≤ ${limit} ms; ratio ${ratio.toFixed(2)}, ${ratio <= 1 ? 'meets' : 'misses'})`,
  );
  return { p50: percentile(times, 50), p95 };
}

// 10,000 open deals spread over the open stages of the default pipeline, with budgets in two
// currencies, companies, expected close dates and stage moments a few weeks back.
const SEED_DEALS = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?),
st AS (SELECT id, ROW_NUMBER() OVER (ORDER BY "order") - 1 AS k FROM "Stage" WHERE pipelineId = ? AND type = ?),
co AS (SELECT id, ROW_NUMBER() OVER (ORDER BY id) - 1 AS k FROM "Company")
INSERT INTO "Deal"(id, title, budget, budgetCurrency, budgetOriginal, stageId, pipelineId, organizationId, ownerId, companyId,
                   stageChangedAt, expectedCloseAt, createdAt, updatedAt)
SELECT printf('00000000-0000-4000-a000-%012d', i),
       'Сделка ' || i || ': внедрение CRM для отдела продаж',
       (i % 97) * 10000.0, CASE WHEN i % 5 = 0 THEN ? ELSE ? END, (i % 97) * 10000.0,
       (SELECT id FROM st WHERE k = i % (SELECT COUNT(*) FROM st)), ?, ?, ?,
       (SELECT id FROM co WHERE k = i % (SELECT MAX(1, COUNT(*)) FROM co)),
       printf('2026-01-%02dT09:00:00.000Z', 1 + i % 28), printf('2026-03-%02dT00:00:00.000Z', 1 + i % 28),
       '2026-01-15T09:30:00.000Z', printf('2026-01-16T10:%02d:%02d.000Z', (i / 60) % 60, i % 60)
FROM n`;

const SEED_TASKS = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO "Task"(id, title, description, status, priority, dueDate, createdAt, updatedAt)
SELECT printf('00000000-0000-4000-8000-%012d', i), 'Задача ' || i || ': подготовить коммерческое предложение',
       'Описание задачи номер ' || i,
       CASE i % 4 WHEN 0 THEN 'TODO' WHEN 1 THEN 'IN_PROGRESS' WHEN 2 THEN 'IN_REVIEW' ELSE 'DONE' END,
       'MEDIUM', '2026-03-' || printf('%02d', 1 + i % 28) || 'T09:00:00.000Z',
       '2026-01-15T09:30:00.000Z', printf('2026-01-16T10:%02d:%02d.000Z', (i / 60) % 60, i % 60)
FROM n`;

// In the page: click a sidebar section, resolve with the time until `selector` matches and a
// frame has been painted with it.
const TIME_NAVIGATION = `
const [section, selector, done] = arguments;
const start = performance.now();
document.querySelector('[data-slot=sidebar] button[data-section="' + section + '"]').click();
const poll = () => {
  if (document.querySelector(selector)) requestAnimationFrame(() => done(performance.now() - start));
  else if (performance.now() - start > 20000) done(-1);
  else requestAnimationFrame(poll);
};
poll();`;

// In the page: the first card of one column dragged onto another with a pointer drag's events,
// resolved with the time until the card is painted in the other column.
const TIME_DROP = `
const [columnCss, fromKey, toKey, cardCss, idOf, done] = arguments;
const source = document.querySelector(columnCss.replace('KEY', fromKey));
const target = document.querySelector(columnCss.replace('KEY', toKey));
const card = source.querySelector(cardCss);
const id = card.getAttribute(idOf);
const data = new DataTransfer();
const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
const start = performance.now();
fire(card, 'dragstart');
fire(target, 'dragenter');
fire(target, 'dragover');
fire(target, 'drop');
fire(card, 'dragend');
const poll = () => {
  if (target.querySelector('[' + idOf + '="' + id + '"]')) requestAnimationFrame(() => done(performance.now() - start));
  else if (performance.now() - start > 10000) done(-1);
  else requestAnimationFrame(poll);
};
poll();`;

async function firstRenders(driver, section, selector) {
  const times = [];
  for (let round = 0; round < rounds + 2; round += 1) {
    await driver.executeAsyncScript(TIME_NAVIGATION, 'dashboard', 'main[data-section=dashboard], [data-section=dashboard] [data-slot=content]');
    const ms = await driver.executeAsyncScript(TIME_NAVIGATION, section, selector);
    if (ms < 0) throw new Error(`${section}: nothing painted`);
    if (round >= 2) times.push(ms); // two warm-up rounds
  }
  return times;
}

async function drops(driver, keys, columnCss, cardCss, idOf) {
  const times = [];
  for (let round = 0; round < rounds + 3; round += 1) {
    const from = keys[round % keys.length];
    const to = keys[(round + 1) % keys.length];
    const ms = await driver.executeAsyncScript(TIME_DROP, columnCss, from, to, cardCss, idOf);
    if (ms < 0) throw new Error(`the card dropped on ${to} never showed there`);
    if (round >= 3) times.push(ms);
    // A user's drops are seconds apart; let the previous one settle.
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  return times;
}

async function main() {
  const [display, server] = await Promise.all([startDisplay(), startServer()]);
  const home = makeHome();
  const app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60000 });
    await driver.manage().window().setRect({ width: 1280, height: 860 });
    await submitLogin(driver, OWNER, DEMO_PASSWORD);
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
    // The demo's pipeline has to be there before deals can be put into its stages.
    const pipeline = await waitFor(
      async () => (await db(driver, 'getAll', { db: DB, sql: 'SELECT id, organizationId FROM "Pipeline" WHERE isDefault = ? LIMIT 1', params: [1] })).rows[0],
      { what: 'the default pipeline', timeout: 60000, interval: 250 },
    );
    const owner = (await db(driver, 'getAll', { db: DB, sql: 'SELECT id FROM "User" WHERE email = ?', params: [OWNER] })).rows[0]?.[0] ?? null;
    await db(driver, 'execute', { db: DB, sql: SEED_DEALS, params: [DEALS, pipeline[0], 'OPEN', 'USD', 'RUB', pipeline[0], pipeline[1], owner] });
    await db(driver, 'execute', { db: DB, sql: SEED_TASKS, params: [TASKS] });
    const syncs = await db(driver, 'status', { db: DB }).then(
      () => true,
      () => false,
    );
    if (syncs) {
      await waitFor(async () => (await db(driver, 'getUploadQueueStats', { db: DB })).count === 0, { what: 'the seed upload', timeout: 600000, interval: 500 });
    }
    const count = async (sql, params = []) => (await db(driver, 'getAll', { db: DB, sql, params })).rows[0][0];
    const openDeals = await count('SELECT COUNT(*) FROM "Deal" WHERE closedAt IS NULL');
    const topTasks = await count('SELECT COUNT(*) FROM "Task" WHERE parentId IS NULL');
    console.log(`${openDeals} open deals and ${topTasks} top-level tasks in the window's database (rounds: ${rounds}; ${syncs ? 'synced with the server' : 'no sync client in this build'})`);

    const stages = (
      await db(driver, 'getAll', { db: DB, sql: 'SELECT id FROM "Stage" WHERE pipelineId = ? AND type = ? ORDER BY "order"', params: [pipeline[0], 'OPEN'] })
    ).rows.map((row) => row[0]);

    const dealRender = await firstRenders(driver, 'deals', '[data-slot=deal-card]');
    const mounted = await driver.executeScript('return document.querySelectorAll("[data-slot=deal-card]").length');
    const dealDrops = await drops(driver, stages, '[data-slot=deal-column][data-stage-id="KEY"]', '[data-slot=deal-card]', 'data-deal-id');

    await driver.executeScript(`localStorage.setItem('velmora.tasks.layout', 'board')`);
    const taskRender = await firstRenders(driver, 'tasks', '[data-slot=task-card]');
    const taskDrops = await drops(driver, ['TODO', 'IN_PROGRESS', 'IN_REVIEW', 'DONE'], '[data-slot=task-column][data-code="KEY"]', '[data-slot=task-card]', 'data-task-id');

    report('deals: first render (click → cards painted)', dealRender, FIRST_RENDER_LIMIT);
    report('tasks: first render (click → cards painted)', taskRender, FIRST_RENDER_LIMIT);
    report('deals: drop → card painted in its new column', dealDrops, DROP_LIMIT);
    report('tasks: drop → card painted in its new column', taskDrops, DROP_LIMIT);
    console.log(`deal cards mounted: ${mounted} of ${openDeals} (the rest are neither read nor drawn)`);
    console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
  } finally {
    await app.stop();
    home.remove();
    await Promise.all([display.stop(), server.stop()]);
  }
}

await main();
