import { launchApp, makeHome, startDisplay, waitFor } from '/work/main/tests/e2e/lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '/work/main/tests/server/helpers.mjs';
import { readFileSync } from 'node:fs';
const src = readFileSync('/work/main/bench/task-board/run.mjs', 'utf8');
const SEED = src.match(/const SEED = `([\s\S]*?)`;/)[1];
const SEED_SUB = src.match(/const SEED_SUBTASKS = `([\s\S]*?)`;/)[1];
const Q = readFileSync('/work/main/web/src/work/tasks.queries.ts', 'utf8').match(/TOP_LEVEL_TASKS_SQL = `([\s\S]*?)`;/)[1];
const [display, server] = await Promise.all([startDisplay(), startServer()]);
const home = makeHome();
const app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
const { driver } = app;
try {
  await driver.manage().setTimeouts({ script: 60000 });
  const email = await waitFor(() => driver.findElement({ css: 'input[type=email]' }));
  await email.sendKeys(OWNER);
  await driver.findElement({ css: 'input[type=password]' }).sendKeys(DEMO_PASSWORD);
  await driver.findElement({ css: 'button[type=submit]' }).click();
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1);
  const run = (op, sql, params=[]) => driver.executeAsyncScript(`const done = arguments[arguments.length-1]; const t=performance.now();
    window.__velmoraInvoke('db', arguments[0], JSON.stringify({db:'velmora-crm.db', sql: arguments[1], params: arguments[2]})).then((v)=>{const t1=performance.now(); const o=JSON.parse(v); done([t1-t, performance.now()-t1, v.length, o.rows.length])}, (e)=>done(e.message));`, op, sql, params);
  console.log(await run('execute', SEED, [10000]));
  console.log(await run('execute', SEED_SUB, [5000]));
  const nav = `const [section, done] = arguments; window.__marks = []; const start = performance.now(); const marks = {};
    document.querySelector('[data-slot=sidebar] button[data-section="' + section + '"]').click();
    const poll = () => { const now = performance.now() - start;
      if (document.querySelector('[data-slot=task-row]')) { marks.rows = now; requestAnimationFrame(() => { marks.painted = performance.now() - start; marks.log = window.__marks.map(([k, t]) => k + ' ' + Math.round(t - start)).join(' | '); done(marks); }); }
      else requestAnimationFrame(poll); };
    poll();`;
  await driver.executeScript("localStorage.setItem('velmora.tasks.layout','list')");
  for (let i=0;i<4;i++) {
    await driver.executeScript("document.querySelector('[data-slot=sidebar] button[data-section=dashboard]').click()");
    await new Promise(r=>setTimeout(r,300));
    console.log(JSON.stringify(await driver.executeAsyncScript(nav, 'tasks')));
  }
} finally { await app.stop(); home.remove(); await Promise.all([display.stop(), server.stop()]); }
