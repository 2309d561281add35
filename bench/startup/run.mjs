// Start-up of the real velmora-crm in a window under Xvfb, twice:
//
//  1. an empty start (a new data directory: the sign-in view): exec → window shown, → navigation
//     start, → DOMContentLoaded, → first paint, and the PSS of all its processes;
//  2. the 100,000-row benchmark workspace (bench/workspace/server.mjs) on velmora-server, signed in
//     and synced once beforehand, left on the tasks board: exec → first paint and → tasks section
//     interactive (the first frame with task cards painted), median and p95, each milestone of the
//     way, and the PSS of the shell and WebKit's processes with the board open.
//
// Run: node bench/startup/run.mjs [RUNS] [--json FILE] [--workspace-only] [--binary FILE] [--against FILE]
//      (VELMORA_BUILD_DIR picks the build)
// --binary FILE: start this velmora-crm instead of the build's.
// --against FILE: another velmora-crm (a copy kept from before a change); the workspace part then
// starts the two in turn (the first of each round alternating) with the same prepared home, and
// prints both figures and the ratio of their medians.
// The app reports its milestones itself with --startup-trace (epoch milliseconds on stderr, see
// native/shell/startup_trace.js); the bench takes its own clock just before spawn, so "exec →"
// includes process start.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { binDir, launchApp, makeHome, pageDb, sleep, startDisplay, submitLogin, twoFrames, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { startBenchServer } from '../workspace/server.mjs';

const args = process.argv.slice(2);
const jsonFile = args.includes('--json') ? args[args.indexOf('--json') + 1] : undefined;
const runs = Number(args.find((a, i) => /^\d+$/.test(a) && !['--json', '--smaps', '--binary', '--against'].includes(args[i - 1])) ?? 7);
// --workspace-only: the 100,000-row part alone.
const workspaceOnly = args.includes('--workspace-only');
// --smaps DIR: keep each process's /proc/<pid>/smaps of the last start of each part, for a look
// at which mappings hold the memory.
const smapsDir = args.includes('--smaps') ? args[args.indexOf('--smaps') + 1] : undefined;
const binary = args.includes('--binary') ? args[args.indexOf('--binary') + 1] : join(binDir, 'velmora-crm');
const against = args.includes('--against') ? args[args.indexOf('--against') + 1] : undefined;
for (const file of [binary, against]) if (file && !existsSync(file)) throw new Error(`no ${file}`);
const DB = 'velmora-crm.db';
const TABLES = JSON.parse(readFileSync(new URL('../../schema/tables.json', import.meta.url), 'utf8')).tables.map((t) => t.name);
// Goals of the design.
const GOALS = { windowShown: 300, firstPaint: 600, interactive: 1000, pssMiB: 300 };

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      /* gone */
    }
  }
  return out;
}

function tree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// PSS, and for its range: the private pages alone (USS) and everything mapped (RSS). PSS divides
// each shared page (WebKit's and GTK's libraries) among the processes of the whole machine that map
// it, so it falls while other WebKit programs run; USS and RSS do not move with them.
function memoryKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty'), rss: field('Rss') };
  } catch {
    return { pss: 0, uss: 0, rss: 0 };
  }
}

const processName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
};

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The environment of launchApp (tests/e2e/lib/harness.mjs), so that a direct start finds the same home. */
const appEnv = (display, home) => ({
  ...process.env,
  DISPLAY: display,
  HOME: home.root,
  XDG_DATA_HOME: home.data,
  XDG_CONFIG_HOME: home.config,
  XDG_CACHE_HOME: join(home.root, 'cache'),
  GDK_BACKEND: 'x11',
  NO_AT_BRIDGE: '1',
});

/**
 * One start: spawns the app, waits for its trace (with the content milestones when `content`),
 * reads the PSS of its process tree `settleMs` later, and stops it. Times are ms after exec.
 */
async function once(display, home, { appArgs = [], content = false, settleMs = 1500 } = {}, file = binary) {
  const start = performance.timeOrigin + performance.now();
  const app = spawn(file, ['--startup-trace', ...appArgs], {
    env: appEnv(display, home),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const trace = {};
  let text = '';
  try {
    await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error('no start-up trace within 60 s')), 60000);
      app.stderr.on('data', (chunk) => {
        text += chunk;
        for (const line of text.split('\n')) {
          if (line.startsWith('startup-trace: ')) Object.assign(trace, JSON.parse(line.slice(15)));
        }
        if (trace.error) {
          clearTimeout(timer);
          fail(new Error(`start-up trace: ${trace.error}`));
        } else if (trace.domContentLoaded && (!content || 'contentShown' in trace)) {
          clearTimeout(timer);
          done();
        }
      });
      app.once('exit', (code) => fail(new Error(`velmora-crm exited with ${code}: ${text.slice(-2000)}`)));
    });
    await sleep(settleMs); // let the page settle before memory is read
    const pids = tree(app.pid);
    const byProcess = pids.map((pid) => {
      const m = memoryKiB(pid);
      if (smapsDir) {
        mkdirSync(smapsDir, { recursive: true });
        try {
          writeFileSync(join(smapsDir, `${content ? 'workspace' : 'empty'}.${processName(pid)}.smaps`), readFileSync(`/proc/${pid}/smaps`));
        } catch {
          /* gone */
        }
      }
      return { name: processName(pid), pssMiB: m.pss / 1024, ussMiB: m.uss / 1024, rssMiB: m.rss / 1024 };
    });
    const at = (value) => (typeof value === 'number' ? value - start : null);
    return {
      windowShown: at(trace.windowShown),
      navigationStart: at(trace.origin),
      domContentLoaded: at(trace.domContentLoaded),
      firstPaint: at(trace.firstPaint),
      layoutShown: at(trace.layoutShown),
      interactive: at(trace.contentShown),
      contentSlot: trace.contentSlot ?? null,
      pssMiB: byProcess.reduce((sum, p) => sum + p.pssMiB, 0),
      ussMiB: byProcess.reduce((sum, p) => sum + p.ussMiB, 0),
      rssMiB: byProcess.reduce((sum, p) => sum + p.rssMiB, 0),
      byProcess,
      pids,
    };
  } finally {
    const pids = tree(app.pid);
    if (app.exitCode === null && app.signalCode === null) {
      const exited = new Promise((r) => app.once('exit', r));
      app.kill('SIGTERM');
      await exited;
    }
    // The web and network processes leave after the shell and may still write into the home.
    for (let i = 0; i < 100 && pids.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(50);
  }
}

const row = (results, name, key, unit = 'ms', goal) => {
  const values = results.map((r) => r[key]).filter((v) => typeof v === 'number');
  if (!values.length) {
    console.log(`${name.padEnd(34)} —`);
    return null;
  }
  const figure = { p50: median(values), p95: percentile(values, 95), min: Math.min(...values), max: Math.max(...values) };
  const verdict = goal === undefined ? '' : `  goal ≤ ${goal} ${unit}: ${figure.p95 <= goal ? 'met' : 'not met'} (p95)`;
  console.log(
    `${name.padEnd(34)} median ${figure.p50.toFixed(1)} ${unit}, p95 ${figure.p95.toFixed(1)} ${unit}  (min ${figure.min.toFixed(1)}, max ${figure.max.toFixed(1)})${verdict}`,
  );
  return figure;
};

async function emptyStarts(display) {
  const results = [];
  for (let i = 0; i <= runs; i++) {
    const home = makeHome();
    try {
      const r = await once(display, home, { appArgs: ['--data-dir', join(home.root, 'app')] });
      if (i > 0) results.push(r); // the first is a warm-up: page cache, font cache
    } finally {
      home.remove();
    }
  }
  console.log(`empty start (sign-in view), ${runs} runs after one warm-up`);
  const figures = {
    windowShown: row(results, 'exec → window shown', 'windowShown', 'ms', GOALS.windowShown),
    navigationStart: row(results, 'exec → navigation start', 'navigationStart'),
    domContentLoaded: row(results, 'exec → DOMContentLoaded', 'domContentLoaded'),
    firstPaint: row(results, 'exec → first paint', 'firstPaint'),
    pssMiB: row(results, 'PSS, all processes', 'pssMiB', 'MiB'),
    ussMiB: row(results, '  private (USS), all processes', 'ussMiB', 'MiB'),
    rssMiB: row(results, '  RSS, all processes', 'rssMiB', 'MiB'),
  };
  console.log(`processes counted: ${results[0].pids.length}`);
  return figures;
}

// In the page: click a sidebar section; resolves with the time until `selector` matches and a
// frame has been painted with it (as bench/task-board does).
const TIME_NAVIGATION = `
const [section, selector, done] = arguments;
const start = performance.now();
document.querySelector('[data-slot=sidebar] button[data-section="' + section + '"]').click();
const poll = () => {
  if (document.querySelector(selector)) requestAnimationFrame(() => done(performance.now() - start));
  else requestAnimationFrame(poll);
};
poll();`;

/** Prints the figures of the workspace starts of one build and returns them. */
function workspaceFigures(results, boardRender) {
  console.log(`start with the 100,000-row workspace on the tasks board, ${results.length} runs after one warm-up`);
  const figures = {
    windowShown: row(results, 'exec → window shown', 'windowShown', 'ms', GOALS.windowShown),
    navigationStart: row(results, 'exec → navigation start', 'navigationStart'),
    domContentLoaded: row(results, 'exec → DOMContentLoaded', 'domContentLoaded'),
    firstPaint: row(results, 'exec → first paint', 'firstPaint', 'ms', GOALS.firstPaint),
    layoutShown: row(results, 'exec → section layout painted', 'layoutShown'),
    interactive: row(results, 'exec → tasks interactive (cards)', 'interactive', 'ms', GOALS.interactive),
    pssMiB: row(results, 'PSS, all processes, board open', 'pssMiB', 'MiB', GOALS.pssMiB),
    ussMiB: row(results, '  private (USS), all processes', 'ussMiB', 'MiB'),
    rssMiB: row(results, '  RSS, all processes', 'rssMiB', 'MiB'),
    boardRender,
  };
  // Where a start's time goes, from the medians: the shell and WebKit until the page's time
  // origin, the page's scripts until DOMContentLoaded, the session (settings, the vault's key
  // derivation, the stored session) and the workspace file's opening until the layout is
  // painted, then the board's queries and render until its cards are.
  const step = (from, to) => (figures[to] && figures[from] ? (figures[to].p50 - figures[from].p50).toFixed(0) : '?');
  console.log(
    `  medians: exec → page origin ${figures.navigationStart?.p50.toFixed(0)} ms; origin → DOMContentLoaded ${step('navigationStart', 'domContentLoaded')} ms; ` +
      `DOMContentLoaded → layout ${step('domContentLoaded', 'layoutShown')} ms; layout → cards ${step('layoutShown', 'interactive')} ms ` +
      `(the board alone, in the running app: ${boardRender?.p50.toFixed(0)} ms)`,
  );
  // Which process holds what, in the run with the median PSS.
  const middle = [...results].sort((a, b) => a.pssMiB - b.pssMiB)[Math.floor(results.length / 2)];
  console.log(`  by process (median run), PSS / USS: ${middle.byProcess.map((p) => `${p.name} ${p.pssMiB.toFixed(0)} / ${p.ussMiB.toFixed(0)} MiB`).join(', ')}`);
  return figures;
}

async function workspaceStarts(display) {
  let boardRender;
  const server = await startBenchServer();
  const home = makeHome();
  try {
    // Once, through the driver: sign in, open the tasks board, wait for the first sync of the
    // whole workspace. The app keeps the session, the open section and the layout for the next start.
    const prepared = performance.now();
    const app = await launchApp({ display, home, binary, args: ['--server-url', server.url] });
    try {
      const { driver } = app;
      await driver.manage().setTimeouts({ script: 60000 });
      await submitLogin(driver, server.owner.email, server.owner.password);
      await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout', timeout: 60000 });
      await driver.executeScript(`localStorage.setItem('velmora.tasks.layout', 'board')`);
      await driver.findElement({ css: '[data-slot=sidebar] button[data-section="tasks"]' }).click();
      const count = async () => {
        const sql = TABLES.map((t) => `(SELECT count(*) FROM "${t}")`).join(' + ');
        return (await pageDb(driver, 'getAll', { db: DB, sql: `SELECT ${sql}`, params: [] })).rows[0][0];
      };
      await waitFor(async () => (await pageDb(driver, 'status', { db: DB })).hasSynced && (await count()) >= server.rows, {
        what: `the first sync of ${server.rows} rows`,
        timeout: 600000,
        interval: 500,
      });
      await waitFor(async () => (await driver.findElements({ css: '[data-slot=task-card]' })).length > 0, { what: 'the tasks board' });
      console.log(
        `\nbenchmark workspace: ${(await count()).toLocaleString('en')} rows in the app's local file, signed in as ${server.owner.email}, ` +
          `synced and on the tasks board in ${((performance.now() - prepared) / 1000).toFixed(1)} s`,
      );
      // For the breakdown: the board's own first render at 100,000 rows once the app is up (a
      // click on "Задачи" coming from the settings, whose few queries are answered by then, until
      // cards are painted), apart from start-up.
      const renders = [];
      for (let i = 0; i < 6; i++) {
        await driver.executeAsyncScript(TIME_NAVIGATION, 'settings', 'main[data-section=settings] [data-slot=settings-card]');
        await driver.executeScript(twoFrames);
        const ms = await driver.executeAsyncScript(TIME_NAVIGATION, 'tasks', '[data-slot=task-card]');
        if (i > 0) renders.push(ms);
      }
      boardRender = { p50: median(renders), p95: percentile(renders, 95) };
      console.log(`tasks board first render in the running app (5 clicks from the settings): median ${boardRender.p50.toFixed(0)} ms, max ${Math.max(...renders).toFixed(0)} ms`);
      // Device preferences are written to local storage lazily: give WebKit time to keep them.
      await sleep(1000);
    } finally {
      await app.stop();
    }

    const appArgs = ['--server-url', server.url];
    const builds = [{ label: binary, binary, results: [] }];
    if (against) builds.push({ label: against, binary: against, results: [] });
    for (let i = 0; i <= runs; i++) {
      // With two builds, each round starts them in turn, the first of the round alternating.
      const order = i % 2 ? [...builds].reverse() : builds;
      for (const build of order) {
        const r = await once(display, home, { appArgs, content: true, settleMs: 3000 }, build.binary);
        if (r.contentSlot !== 'task-card') throw new Error(`the start showed ${r.contentSlot ?? 'no section content'}, not the tasks board`);
        if (i > 0) build.results.push(r);
      }
    }
    const reports = builds.map((build) => {
      if (against) console.log(`\n${build.label}:`);
      return workspaceFigures(build.results, boardRender);
    });
    if (against) {
      console.log(`\nratio of medians, ${binary} / ${against}:`);
      for (const key of ['navigationStart', 'domContentLoaded', 'firstPaint', 'layoutShown', 'interactive', 'pssMiB', 'ussMiB']) {
        const [mine, other] = reports.map((figures) => figures[key]?.p50);
        if (mine !== undefined && other) console.log(`  ${key.padEnd(18)} ${mine.toFixed(1)} / ${other.toFixed(1)} = ${(mine / other).toFixed(2)}`);
      }
    }
    const figures = reports[0];
    return figures;
  } finally {
    home.remove();
    await server.stop();
  }
}

const display = await startDisplay();
let empty;
let workspace;
try {
  if (!workspaceOnly) empty = await emptyStarts(display.display);
  workspace = await workspaceStarts(display.display);
} finally {
  await display.stop();
}
const load = loadavg();
console.log(`load average ${load.map((v) => v.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
if (jsonFile) {
  mkdirSync(dirname(jsonFile), { recursive: true });
  writeFileSync(jsonFile, JSON.stringify({ runs, empty, workspace, goals: GOALS, load }, null, 2));
}
