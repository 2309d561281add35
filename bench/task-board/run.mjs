// The tasks section with 10,000 top-level tasks in the real velmora-crm window under Xvfb:
// first render of the list and of the board (click on "Задачи" → rows painted), and a drop of a
// card on another column → the card painted in its new column. p50 / p95 / max over ROUNDS.
// Run: node bench/task-board/run.mjs [ROUNDS]   (VELMORA_BUILD_DIR picks the build, default build/)
import { readdirSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { launchApp, makeHome, pageDb as db, startDisplay, submitLogin, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../../tests/server/helpers.mjs';

const rounds = Number(process.argv[2] ?? 20);
const DB = 'velmora-crm.db';
const TASKS = 10_000;
const SUBTASKS = 5_000;

// Limits the figures are held against: a section of 10,000 rows renders within 150 ms (the
// design's target), and a drop shows its result within 100 ms, which reads as instant.
const FIRST_RENDER_LIMIT = 150;
const DROP_LIMIT = 100;
// The design's goal for a local write until the watched rows are in the page, with 10k tasks.
const WRITE_LIMIT = 16;
// The design's bridge goal for getAll of 10,000 rows, and for the window a view reads (≈ 60 rows).
const GET_ALL_LIMIT = 20;
const WINDOW_LIMIT = 5;

// Times getAll through the page's bridge: warm-up runs, then one time per run in milliseconds.
const GET_ALL_IN_PAGE = `
const [db, sql, warm, runs, done] = arguments;
(async () => {
  const once = async () => {
    const text = await window.__velmoraInvoke('db', 'getAll', JSON.stringify({ db, sql, params: [] }));
    const { columns, rows } = JSON.parse(text);
    const out = new Array(rows.length);
    for (let r = 0; r < rows.length; r++) {
      const row = {};
      for (let c = 0; c < columns.length; c++) row[columns[c]] = rows[r][c];
      out[r] = row;
    }
    return { rows: out.length, bytes: text.length };
  };
  let last;
  for (let i = 0; i < warm; i++) last = await once();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    last = await once();
    times.push(performance.now() - started);
  }
  done({ ...last, times });
})().catch((error) => done({ error: String(error) }));`;

// CPU time (ms, user + system) used so far by the app's processes, found by the HOME they run
// with: the web process (the page) and the rest (the shell with the store, the network process).
// Unlike wall times it hardly moves with other work on the machine, so it tells a change's cost
// apart from the load.
function cpuOf(homeRoot) {
  const used = { web: 0, other: 0 };
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${homeRoot}`)) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ms = ((Number(fields[11]) + Number(fields[12])) * 1000) / 100; // utime + stime, at 100 ticks a second
      if (comm.startsWith('WebKitWebProces')) used.web += ms;
      else if (!comm.startsWith('WebKitWebDrive')) used.other += ms;
    } catch {
      // gone, or not ours to read
    }
  }
  return used;
}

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
}

// 10,000 top-level tasks filled as a real workspace's are, and 5,000 subtasks under the first
// 2,500 of them (two each), so the subtask counts of the main query have work to do.
const SEED = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO "Task"(id, title, description, status, priority, dueDate, createdAt, updatedAt, projectId, parentId,
                   estimateHours, assigneeIds)
SELECT printf('00000000-0000-4000-8000-%012d', i),
       'Задача ' || i || ': подготовить коммерческое предложение',
       CASE WHEN i % 3 = 0 THEN '' ELSE 'Описание задачи номер ' || i || ' с подробностями для исполнителя' END,
       CASE i % 4 WHEN 0 THEN 'TODO' WHEN 1 THEN 'IN_PROGRESS' WHEN 2 THEN 'IN_REVIEW' ELSE 'DONE' END,
       CASE i % 4 WHEN 0 THEN 'LOW' WHEN 1 THEN 'MEDIUM' WHEN 2 THEN 'HIGH' ELSE 'URGENT' END,
       '2026-03-' || printf('%02d', 1 + i % 28) || 'T09:00:00.000Z',
       '2026-01-15T09:30:00.000Z', printf('2026-01-16T10:%02d:%02d.000Z', (i / 60) % 60, i % 60),
       'project-' || (i % 50), NULL, (i % 16) / 2.0,
       '["user-' || (i % 7) || '","user-' || (i % 5) || '"]'
FROM n`;

const SEED_SUBTASKS = `
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt, parentId)
SELECT printf('00000000-0000-4000-9000-%012d', i), 'Подзадача ' || i,
       CASE WHEN i % 2 = 0 THEN 'DONE' ELSE 'TODO' END, 'MEDIUM',
       '2026-01-15T09:30:00.000Z', '2026-01-15T09:30:00.000Z',
       printf('00000000-0000-4000-8000-%012d', 1 + (i - 1) / 2)
FROM n`;

// In the page: click a sidebar section and resolve with the time until `selector` matches and a
// frame has been painted with it.
const TIME_NAVIGATION = `
const [section, selector, done] = arguments;
const start = performance.now();
const steps = [];
window.__velmoraWatchTrace = (step, sql) => steps.push([performance.now() - start, step, sql.replace(/\s+/g, ' ').slice(0, 60)]);
document.querySelector('[data-slot=sidebar] button[data-section="' + section + '"]').click();
steps.push([performance.now() - start, 'clicked', '']);
const poll = () => {
  if (document.querySelector(selector)) {
    steps.push([performance.now() - start, 'in DOM', '']);
    requestAnimationFrame(() => { window.__velmoraWatchTrace = undefined; done({ ms: performance.now() - start, steps }); });
  } else requestAnimationFrame(poll);
};
poll();`;

// In the page: a local write of one task (new title, updated now, so it comes first) and the time
// until a card or row shows the new title and a frame has been painted with it. The path is the
// app's own: commit → db.tablesChanged → the watched query of all top-level tasks re-runs → React.
const TIME_WRITE = `
const [db, id, title, done] = arguments;
const start = performance.now();
// Where the time goes: each step of the watched queries (database.ts notes them here), the DOM
// change that shows the title, and the frame after it.
const steps = [];
window.__velmoraWatchTrace = (step, sql) => steps.push([performance.now() - start, step, sql.replace(/\\s+/g, ' ').slice(0, 60)]);
const shown = () => [...document.querySelectorAll('[data-slot=task-card], [data-slot=task-row]')].some((el) => el.textContent.includes(title));
const observer = new MutationObserver(() => {
  if (!shown()) return;
  observer.disconnect();
  const mutated = performance.now() - start;
  requestAnimationFrame(() => {
    const ms = performance.now() - start;
    // Later steps of the same write (re-runs that change nothing on screen) are counted too.
    setTimeout(() => { window.__velmoraWatchTrace = undefined; done({ ms, mutated, steps }); }, 100);
  });
});
observer.observe(document.body, { subtree: true, childList: true, characterData: true });
window.__velmoraInvoke('db', 'execute', JSON.stringify({
  db, sql: 'UPDATE "Task" SET title = ?, updatedAt = ? WHERE id = ?', params: [title, new Date().toISOString(), id],
})).then(() => steps.push([performance.now() - start, 'written', ''])).catch((error) => { observer.disconnect(); done({ ms: -1 }); });`;

// The steps of the timed writes, summed up: the median moment of each, and how many re-runs a
// write asked for (by query).
function reportSteps(label, rounds) {
  const at = (round, step, pick) => {
    const times = round.steps.filter(([, s]) => s === step).map(([t]) => t);
    return times.length === 0 ? undefined : pick === 'first' ? Math.min(...times) : Math.max(...times);
  };
  const median = (values) => {
    const defined = values.filter((v) => v !== undefined);
    return defined.length === 0 ? '—' : `${percentile(defined, 50).toFixed(1)}`;
  };
  const moments = [
    ['event', (r) => at(r, 'changed', 'first')],
    ['written', (r) => at(r, 'written', 'first')],
    ['first ask', (r) => at(r, 'ask', 'first')],
    ['last ask', (r) => at(r, 'ask', 'last')],
    ['first answer', (r) => at(r, 'answer', 'first')],
    ['last answer', (r) => at(r, 'answer', 'last')],
    ['last deliver before DOM', (r) => Math.max(...r.steps.filter(([t, s]) => s === 'deliver' && t <= r.mutated).map(([t]) => t))],
    ['DOM changed', (r) => r.mutated],
    ['frame', (r) => r.ms],
  ];
  console.log(`  ${label}, median ms from the write call: ` + moments.map(([name, f]) => `${name} ${median(rounds.map(f))}`).join(', '));
  const asks = new Map();
  for (const round of rounds) for (const [, step, sql] of round.steps) if (step === 'ask' || step === 'deliver') {
    const key = `${step} ${sql}`;
    asks.set(key, (asks.get(key) ?? 0) + 1);
  }
  for (const [key, n] of asks) console.log(`    ${(n / rounds.length).toFixed(1)}× per write: ${key}`);
}

// In the page: drag the first card of one column onto another column with the drag events a
// pointer drag fires, and resolve with the time until the card is painted in its new column.
const TIME_DROP = `
const [from, to, done] = arguments;
const source = document.querySelector('[data-slot=task-column][data-code="' + from + '"]');
const target = document.querySelector('[data-slot=task-column][data-code="' + to + '"]');
const card = source.querySelector('[data-slot=task-card]');
const id = card.dataset.taskId;
const data = new DataTransfer();
const fire = (element, type) => element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
const start = performance.now();
fire(card, 'dragstart');
fire(target, 'dragenter');
fire(target, 'dragover');
fire(target, 'drop');
fire(card, 'dragend');
const poll = () => {
  if (target.querySelector('[data-task-id="' + id + '"]')) requestAnimationFrame(() => done(performance.now() - start));
  else if (performance.now() - start > 10000) done(-1);
  else requestAnimationFrame(poll);
};
poll();`;

async function firstRenders(driver, layout, selector, homeRoot) {
  await driver.executeScript(`localStorage.setItem('velmora.tasks.layout', '${layout}')`);
  const times = [];
  const traces = [];
  let cpu;
  for (let round = 0; round < rounds + 2; round += 1) {
    if (round === 2) cpu = cpuOf(homeRoot);
    await driver.executeAsyncScript(TIME_NAVIGATION, 'dashboard', '[data-section=dashboard] [data-slot=content], main[data-section=dashboard]');
    const timed = await driver.executeAsyncScript(TIME_NAVIGATION, 'tasks', selector);
    if (round >= 2) {
      times.push(timed.ms); // two warm-up rounds
      traces.push(timed);
    }
  }
  const spent = cpuOf(homeRoot);
  console.log(`  ${layout}: CPU per round (to the overview and back): web process ${((spent.web - cpu.web) / rounds).toFixed(1)} ms, shell and network ${((spent.other - cpu.other) / rounds).toFixed(1)} ms`);
  if (process.env.VELMORA_BENCH_TRACE === '1')
    for (const t of traces.slice(0, 4)) console.log(`  ${layout} round: ` + t.steps.map(([at, s, q]) => `${at.toFixed(0)} ${s} ${q.slice(0, 28)}`).join(' | ') + ` | ${t.ms.toFixed(0)} frame`);
  return times;
}

async function main() {
  const [display, server] = await Promise.all([startDisplay(), startServer()]);
  const home = makeHome();
  const app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60000 });
    await submitLogin(driver, OWNER, DEMO_PASSWORD);
    await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout' });

    await db(driver, 'execute', { db: DB, sql: SEED, params: [TASKS] });
    await db(driver, 'execute', { db: DB, sql: SEED_SUBTASKS, params: [SUBTASKS] });
    // With the sync client in the build the seeded rows go to the server: let that finish (and
    // the first download with it) so the rounds measure the section, not the upload.
    const syncs = await db(driver, 'status', { db: DB }).then(() => true, () => false);
    if (syncs) {
      await waitFor(async () => (await db(driver, 'getUploadQueueStats', { db: DB })).count === 0, { what: 'the seed upload', timeout: 300000, interval: 500 });
    }
    const counted = await db(driver, 'getAll', { db: DB, sql: 'SELECT COUNT(*) FROM "Task" WHERE parentId IS NULL', params: [] });
    const topLevel = counted.rows[0][0];
    console.log(`${topLevel} top-level tasks and ${SUBTASKS} subtasks in the window's database (rounds: ${rounds}; ${syncs ? 'synced with the server' : 'no sync client in this build'})`);

    // VELMORA_BENCH_WRITES=1: only the local writes (and their steps, round by round).
    const writesOnly = process.env.VELMORA_BENCH_WRITES === '1';
    if (!writesOnly) {
    const list = await firstRenders(driver, 'list', '[data-slot=task-row]', home.root);
    report('first render, list  (click → rows painted)', list, FIRST_RENDER_LIMIT);
    const board = await firstRenders(driver, 'board', '[data-slot=task-card]', home.root);
    report('first render, board (click → cards painted)', board, FIRST_RENDER_LIMIT);
    if (process.env.VELMORA_BENCH_FIRST === '1') {
      console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
      return;
    }

    const rendered = await driver.executeScript('return document.querySelectorAll("[data-slot=task-card]").length');
    console.log(`cards mounted on the board: ${rendered} of ${topLevel} (the rest are virtual)`);

    const drops = [];
    const moves = [['TODO', 'IN_PROGRESS'], ['IN_PROGRESS', 'IN_REVIEW'], ['IN_REVIEW', 'DONE'], ['DONE', 'TODO']];
    for (let round = 0; round < rounds + 3; round += 1) {
      const [from, to] = moves[round % moves.length];
      const ms = await driver.executeAsyncScript(TIME_DROP, from, to);
      if (ms < 0) throw new Error(`the card dropped on ${to} never showed there`);
      if (round >= 3) drops.push(ms);
      // A user's drops are seconds apart; let the previous one settle.
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    report('drop → card painted in its new column', drops, DROP_LIMIT);
    } else {
      await driver.executeScript(`localStorage.setItem('velmora.tasks.layout', 'board')`);
      await driver.executeAsyncScript(TIME_NAVIGATION, 'dashboard', '[data-section=dashboard] [data-slot=content], main[data-section=dashboard]');
      await driver.executeAsyncScript(TIME_NAVIGATION, 'tasks', '[data-slot=task-card]');
    }

    // A local write until its task is painted with the new title, on the board of 10,000 tasks,
    // then in the list.
    const timeWrites = async (salt) => {
      const writes = [];
      for (let round = 0; round < rounds + 3; round += 1) {
        const id = `00000000-0000-4000-8000-${String(1 + ((round * 37 + salt) % TASKS)).padStart(12, '0')}`;
        const timed = await driver.executeAsyncScript(TIME_WRITE, DB, id, `Правка ${salt} ${round} ${Date.now()}`);
        if (timed.ms < 0) throw new Error('the write failed');
        if (round >= 3) writes.push(timed);
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      return writes;
    };
    const boardWrites = await timeWrites(0);
    report('local write → task painted, board', boardWrites.map((w) => w.ms), WRITE_LIMIT);
    reportSteps('board', boardWrites);
    await driver.executeScript(`localStorage.setItem('velmora.tasks.layout', 'list')`);
    await driver.executeAsyncScript(TIME_NAVIGATION, 'dashboard', '[data-section=dashboard] [data-slot=content], main[data-section=dashboard]');
    await driver.executeAsyncScript(TIME_NAVIGATION, 'tasks', '[data-slot=task-row]');
    const listWrites = await timeWrites(5000);
    report('local write → task painted, list ', listWrites.map((w) => w.ms), WRITE_LIMIT);
    reportSteps('list', listWrites);
    if (writesOnly) {
      for (const [label, writes] of [['board', boardWrites], ['list', listWrites]])
        for (const w of writes.slice(0, Number(process.env.VELMORA_BENCH_SHOW ?? 6))) console.log(`  ${label} round: ` + w.steps.map(([t, s, q]) => `${t.toFixed(0)} ${s} ${q.slice(0, 24)}`).join(' | ') + ` | ${w.mutated.toFixed(0)} DOM | ${w.ms.toFixed(0)} frame`);
      console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
      return;
    }
    const mounted = await driver.executeScript('return document.querySelectorAll("[data-slot=task-row]").length');
    console.log(`list rows mounted: ${mounted} of ${topLevel}`);

    // What the list asks for: the window of rows in view (its first page of 100), and the count.
    const window = await driver.executeAsyncScript(
      GET_ALL_IN_PAGE,
      DB,
      // taskPageSql of web/src/work/tasks.queries.ts, its LIMIT and OFFSET written in.
      `SELECT t.id, t.title, t.description, t.status, t.priority, t.dueDate, t.projectId, t.assigneeIds, p.name AS projectName,
              (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id) AS subCount,
              (SELECT COUNT(*) FROM "Task" s WHERE s.parentId = t.id AND s.status = 'DONE') AS subDone
       FROM (SELECT t.rowid AS at FROM "Task" t WHERE t.parentId IS NULL ORDER BY t.updatedAt DESC, t.id DESC LIMIT 60 OFFSET 4000) w
       CROSS JOIN "Task" t ON t.rowid = w.at LEFT JOIN "Project" p ON p.id = t.projectId ORDER BY t.updatedAt DESC, t.id DESC`,
      5,
      40,
    );
    if (window.error) throw new Error(`window in the page: ${window.error}`);
    console.log(`a list window in the window: ${window.rows} rows, ${(window.bytes / 1e3).toFixed(1)} KB of JSON`);
    report('a window of 60 rows into page objects', window.times, WINDOW_LIMIT);
    // The floor under it: one round trip through the bridge that reads nothing.
    const floor = await driver.executeAsyncScript(GET_ALL_IN_PAGE, DB, 'SELECT 1', 5, 40);
    if (floor.error) throw new Error(`SELECT 1 in the page: ${floor.error}`);
    console.log(`  the bridge alone (SELECT 1): p50 ${percentile(floor.times, 50).toFixed(1)} ms, p95 ${percentile(floor.times, 95).toFixed(1)} ms`);

    // The bridge in the window: getAll of every task, as the page's database does it (the reply
    // crosses as JSON text, is parsed, and its columnar rows become objects).
    const reads = await driver.executeAsyncScript(GET_ALL_IN_PAGE, DB, 'SELECT * FROM "Task" WHERE parentId IS NULL', 5, 40);
    if (reads.error) throw new Error(`getAll in the page: ${reads.error}`);
    console.log(`getAll in the window: ${reads.rows} rows, ${(reads.bytes / 1e6).toFixed(1)} MB of JSON`);
    report('getAll of the top-level tasks into page objects', reads.times, GET_ALL_LIMIT);
    // Figures taken on a busy machine are slower than the code: say how busy it was.
    console.log(`load average ${loadavg().map((value) => value.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
  } finally {
    await app.stop();
    home.remove();
    await Promise.all([display.stop(), server.stop()]);
  }
}

await main();
