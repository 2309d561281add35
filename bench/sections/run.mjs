// Every section other than tasks and deals over the 100,000-row benchmark workspace, in the real
// velmora-crm window under Xvfb: for each, a click in the sidebar (coming from the overview) until
// the section has settled — no placeholder drawn, no bridge call in flight, a frame painted — and
// the JSON text that came back over the bridge meanwhile. Then the same for the dialogs that
// read option lists (new lead, new contact, a company's new deal). p50 / max over ROUNDS.
// Run: node bench/sections/run.mjs [ROUNDS] [section,section…]   (VELMORA_BUILD_DIR picks the build)
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { importTs } from '../bridge/runTs.mjs';
import { launchApp, makeHome, pageDb, saveScreenshot, startDisplay, submitLogin, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../../tests/server/helpers.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const rounds = Number(process.argv[2] ?? 5);
const only = process.argv[3] ? new Set(process.argv[3].split(',')) : null;
const DB = 'velmora-crm.db';

const SECTIONS = [
  'myday',
  'leads',
  'companies',
  'contacts',
  'pipelines',
  'catalog',
  'invoices',
  'projects',
  'calendar',
  'timesheets',
  'workload',
  'templates',
  'analytics',
  'automations',
  'team',
];

// The dialogs that read option lists: the sidebar section, then the button that opens them.
const DIALOGS = [
  { name: 'leads: «Новый лид»', section: 'leads', button: 'Новый лид' },
  { name: 'contacts: «Новый контакт»', section: 'contacts', button: 'Новый контакт' },
  // The deal editor (sales/deals): its company and contact search selects.
  { name: 'companies: «Создать сделку»', section: 'companies', button: 'aria:Создать сделку' },
];

/** The benchmark workspace's seed, bundled from TypeScript with the web project's Vite. */
const importSeed = () => importTs(join(repo, 'bench/workspace/seed.ts'));

// In the page: the JSON text that comes back over the bridge (every answer and event is parsed
// once, by JSON.parse; the bridge's own entry cannot be wrapped), and the watched reads still
// waiting for their answer (the store's watch trace).
const INSTALL_METER = `
if (!window.__meter) {
  const meter = { chars: 0, calls: 0, pending: 0 };
  window.__meter = meter;
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    if (typeof text === 'string') meter.chars += text.length;
    return parse.call(JSON, text, reviver);
  };
  const asked = new Map();
  meter.slowest = { ms: 0, sql: '' };
  globalThis.__velmoraWatchTrace = (step, sql) => {
    if (step === 'ask') { meter.calls += 1; meter.pending += 1; asked.set(sql, performance.now()); }
    else if (step === 'answer') {
      meter.pending -= 1;
      const ms = performance.now() - (asked.get(sql) ?? performance.now());
      if (ms > meter.slowest.ms) meter.slowest = { ms, sql };
    }
  };
}`;

// In the page: run the action (a click), then resolve with the time until the page has settled —
// no placeholder, no skeleton, no bridge call waiting, for three frames in a row — and the text
// that crossed the bridge meanwhile.
const TIME_SETTLED = `
const [kind, key, done] = arguments;
const meter = window.__meter;
const chars = meter.chars;
const calls = meter.calls;
const start = performance.now();
meter.slowest = { ms: 0, sql: '' };
if (kind === 'section') document.querySelector('[data-slot=sidebar] button[data-section="' + key + '"]').click();
else if (key.startsWith('aria:')) document.querySelector('main button[aria-label="' + key.slice(5) + '"]').click();
else [...document.querySelectorAll('main button')].find((button) => button.textContent.trim() === key).click();
let quiet = 0;
let settledAt = 0;
// A section is drawn when nothing in it waits; a dialog when it is there and nothing in it waits.
const busy = () =>
  meter.pending > 0 ||
  (kind === 'section'
    ? document.querySelector('[data-slot=placeholder-bars], [data-slot=skeleton]')
    : !document.querySelector('[role=dialog]') || document.querySelector('[role=dialog] [data-slot=skeleton]'));
const poll = () => {
  const now = performance.now();
  if (busy()) quiet = 0;
  else if (quiet++ === 0) settledAt = now;
  if (quiet >= 3) done({ ms: settledAt - start, chars: meter.chars - chars, calls: meter.calls - calls, slowest: meter.slowest });
  else if (now - start > 120000)
    done({ ms: -1, chars: 0, calls: 0, why: { slowest: meter.slowest, elapsed: now - start, pending: meter.pending, dialog: !!document.querySelector('[role=dialog]'), waiting: !!busy() } });
  else requestAnimationFrame(poll);
};
requestAnimationFrame(poll);`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const mb = (chars) => (chars / 1e6).toFixed(2);

async function settle(driver, kind, key) {
  const result = await driver.executeAsyncScript(TIME_SETTLED, kind, key);
  if (result.ms < 0) throw new Error(`${key}: never settled ${JSON.stringify(result.why)}`);
  return result;
}

async function main() {
  const { seedWorkspace, WORKSPACE_ROWS } = await importSeed();
  const [display, server] = await Promise.all([startDisplay(), startServer()]);
  const home = makeHome();
  const app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  let serverUp = true;
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 200000 });
    await driver.manage().window().setRect({ width: 1280, height: 820 });
    await submitLogin(driver, OWNER, DEMO_PASSWORD);
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });
    await waitFor(async () => (await pageDb(driver, 'getAll', { db: DB, sql: 'SELECT id FROM "Pipeline" LIMIT 1', params: [] })).rows.length > 0, {
      what: 'the first sync',
      timeout: 60000,
      interval: 250,
    });
    // The workspace goes into the window's store only: with the server gone the sync client keeps
    // it queued, as it would offline, instead of sending 100,000 rows up.
    await server.stop();
    serverUp = false;
    const seeded = performance.now();
    const execute = (sql, params = []) => pageDb(driver, 'execute', { db: DB, sql, params });
    await seedWorkspace({ writeTransaction: (work) => work({ execute }) });
    console.log(`benchmark workspace: ${WORKSPACE_ROWS.toLocaleString('en')} rows written through the bridge in ${((performance.now() - seeded) / 1000).toFixed(1)} s`);
    await driver.executeScript(INSTALL_METER);

    const lines = [];
    const measure = async (name, before, kind, key) => {
      const times = [];
      let last;
      for (let round = 0; round < rounds + 1; round += 1) {
        await before();
        last = await settle(driver, kind, key);
        if (round >= 1) times.push(last.ms); // one warm-up round
      }
      const slowest = `slowest read ${last.slowest.ms.toFixed(0).padStart(4)} ms: ${last.slowest.sql.replace(/\s+/g, ' ').trim().slice(0, 60)}`;
      lines.push(`${name.padEnd(28)} settled p50 ${median(times).toFixed(0).padStart(5)} ms, max ${Math.max(...times).toFixed(0).padStart(5)} ms; ${mb(last.chars).padStart(6)} MB over ${String(last.calls).padStart(3)} reads; ${slowest}`);
      console.log(lines.at(-1));
    };
    const goHome = () => settle(driver, 'section', 'dashboard');
    for (const section of SECTIONS) {
      if (only && !only.has(section)) continue;
      await measure(section, goHome, 'section', section);
      await saveScreenshot(display.display, `bench-sections-${section}`);
    }
    for (const dialog of DIALOGS) {
      if (only && !only.has(dialog.section)) continue;
      const open = async () => {
        await driver.executeScript(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
        await waitFor(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, { what: 'no dialog' });
        await goHome();
        await settle(driver, 'section', dialog.section);
      };
      await measure(dialog.name, open, 'button', dialog.button);
    }
    await driver.executeScript(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
    console.log(`\n${lines.join('\n')}`);
    console.log(`(MB: millions of characters of JSON text coming back over the bridge; calls: watched reads; ${rounds} rounds after one warm-up)`);
    console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
  } finally {
    await app.stop();
    home.remove();
    await Promise.all([display.stop(), serverUp ? server.stop() : Promise.resolve()]);
  }
}

await main();
