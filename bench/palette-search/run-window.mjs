// The palette's search per keystroke end to end, in the real velmora-crm window under Xvfb with the
// 100,000-row benchmark workspace (bench/workspace) synced into its local file: the palette opened
// with Ctrl+K, words typed into it a key at a time through WebKitWebDriver, and for each keystroke
// from the second character on (a shorter text searches no records) the time in the page from the
// key's keydown until the palette's result list shows what the seven searches find for the new text
// and that frame has been drawn.
//
// "Shows" is checked against the store: before the timed rounds the bench runs each section's search
// for every text as a LIKE over its table alone (no search index, no first rows read in order: what
// the palette's statements must find) on the app's own file (through the page's db facility, not
// timed) and takes the records they find, in the palette's order, with their tags. A keystroke is done at the
// first animation frame, from its keydown on, that begins with the palette's searches for the new
// text answered in the page (database.ts's watch trace) and the palette's records (options tagged
// other than "Команда" / "Недавнее") equal to those, label and tag, in order — so a list left from
// the previous text does not count, even where it is the same. Its time runs to the end of that
// frame's rendering (a task posted from the frame's animation callback runs after its style,
// layout and paint).
//
// Run: node bench/palette-search/run-window.mjs [ROUNDS] [--json FILE] [--binary FILE] [--trace FILE]   (VELMORA_BUILD_DIR picks the build)
import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname } from 'node:path';
import { launchApp, makeHome, pageDb, startDisplay, twoFrames, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { importTs } from '../bridge/runTs.mjs';
import { APP_DB, signInAndSync } from '../workspace/app.mjs';
import { startBenchServer } from '../workspace/server.mjs';

const args = process.argv.slice(2);
const jsonFile = args.includes('--json') ? args[args.indexOf('--json') + 1] : undefined;
const rounds = Number(args.find((a, i) => /^\d+$/.test(a) && !['--json', '--binary', '--trace'].includes(args[i - 1])) ?? 5);
// --binary FILE: another build of velmora-crm (a copy kept from before a change, for comparison).
const binary = args.includes('--binary') ? args[args.indexOf('--binary') + 1] : undefined;
// --trace FILE: every timed keystroke's steps from its keydown, one JSON object a line.
const traceFile = args.includes('--trace') ? args[args.indexOf('--trace') + 1] : undefined;
const trace = [];
// As bench.ts types them: names in lower case, a company word, an invoice number, a task verb, and
// a word that finds nothing; and two Latin words (the demo's e-mail domains and a command).
const TYPED = ['иван', 'петров', 'альфа', 'сч-2026-00', 'подгот', 'щъ', 'velmora', 'example'];
const GOAL = 16;
// WebDriver's codes of the keys (selenium-webdriver's Key), which lives in tests/e2e's own packages.
const Key = { CONTROL: '\uE009', ESCAPE: '\uE00C' };
const RECORD_LABEL_EMPTY = '—';
const NOT_RECORDS = ['Команда', 'Недавнее'];

const { paletteStatements } = await importTs('../bench/palette-search/statements.ts');

// In the page, once: the probe. arm(text, expected) waits for the next keydown in the palette's
// field and resolves window.__paletteProbe.result with the time until the list shows `expected`.
const INSTALL = `
const notRecords = arguments[0];
const probe = (window.__paletteProbe = { armed: null, result: null });
const records = () => {
  const list = document.querySelector('[data-slot=command-palette] [role=listbox]');
  if (!list) return null;
  const out = [];
  for (const option of list.querySelectorAll('[role=option]')) {
    const spans = option.querySelectorAll(':scope > span');
    const tag = spans[spans.length - 1]?.textContent ?? '';
    if (!notRecords.includes(tag)) out.push(spans[0].textContent + '\\u0001' + tag);
  }
  return out;
};
const same = (a, b) => a && a.length === b.length && a.every((v, i) => v === b[i]);
// The watched queries' steps (database.ts): when the palette's searches were asked and answered.
window.__velmoraWatchTrace = (step, sql) => {
  const a = probe.armed;
  if (!a || a.keydown === null || !/ LIKE \?/.test(sql)) return;
  if (step === 'ask') a.ask ??= performance.now();
  if (step === 'answer') a.answer = performance.now();
  if (step === 'deliver') a.deliver = performance.now();
};
// Each animation frame from the keydown on: done at the first whose rendering begins with the
// answer in the page and the list showing it; the time runs to the end of that frame's rendering.
const watch = () => {
  const a = probe.armed;
  if (!a) return;
  const frame = performance.now();
  if (a.keydown === null || a.answer === undefined || !same(records(), a.expected)) {
    requestAnimationFrame(watch);
    return;
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const end = performance.now();
    const input = document.querySelector('[data-slot=command-palette] input');
    probe.result = { ask: (a.ask ?? NaN) - a.keydown, answer: a.answer - a.keydown, deliver: (a.deliver ?? NaN) - a.keydown, toFrame: frame - a.keydown, ms: end - a.keydown, value: input?.value ?? null };
  };
  channel.port2.postMessage(0);
  probe.armed = null;
};
probe.arm = (text, expected) => {
  probe.result = null;
  probe.armed = { text, expected, keydown: null };
};
document.addEventListener('keydown', (event) => {
  const a = probe.armed;
  if (a && a.keydown === null && event.target.matches?.('[data-slot=command-palette] input')) {
    a.keydown = performance.now();
    requestAnimationFrame(watch);
  }
}, true);`;

const WAIT_RESULT = `
const done = arguments[arguments.length - 1];
const started = performance.now();
const poll = () => {
  const p = window.__paletteProbe;
  if (p.result) done(p.result);
  else if (performance.now() - started > 30000) done({ error: 'the list did not show the results within 30 s', armed: p.armed && { ...p.armed, expected: p.armed.expected.length } });
  else setTimeout(poll, 5);
};
poll();`;

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}
const figure = (t) => ({ n: t.length, p50: percentile(t, 50), p95: percentile(t, 95), max: Math.max(...t) });
const ms = (v) => `${v.toFixed(1)} ms`;
const line = (f) => `p50 ${ms(f.p50)}, p95 ${ms(f.p95)}, max ${ms(f.max)} (${f.n} keystrokes)`;

/** What the palette must list for `text`: its records' labels and tags, in order. */
async function expectedRecords(driver, text) {
  const out = [];
  for (const { tag, sql, params } of paletteStatements(text, true)) {
    const { columns, rows } = await pageDb(driver, 'getAll', { db: APP_DB, sql, params });
    const label = columns.indexOf('label');
    for (const row of rows) out.push(`${row[label] === null || row[label] === '' ? RECORD_LABEL_EMPTY : row[label]}\u0001${tag}`);
  }
  return out;
}

const display = await startDisplay();
const server = await startBenchServer();
const home = makeHome();
const times = { all: [], pairs: [], longer: [] };
const byWord = new Map();
const parts = { ask: [], answer: [], toFrame: [] };
try {
  const app = await launchApp({ display: display.display, home, args: ['--server-url', server.url], ...(binary ? { binary } : {}) });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60000 });
    const prepared = performance.now();
    const rows = await signInAndSync(driver, server);
    console.log(`benchmark workspace: ${rows.toLocaleString('en')} rows in the app's local file, synced in ${((performance.now() - prepared) / 1000).toFixed(1)} s`);
    await driver.executeScript(INSTALL, NOT_RECORDS);
    const expected = new Map();
    for (const word of TYPED) for (let n = 2; n <= [...word].length; n++) {
      const text = [...word].slice(0, n).join('');
      expected.set(text, await expectedRecords(driver, text));
    }
    const ctrlK = () => driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    const paletteOpen = async () => (await driver.executeScript('return !!document.querySelector("[data-slot=command-palette] input")')) === true;

    // A warm-up round, then ROUNDS timed ones: each word typed into a freshly opened palette.
    for (let round = 0; round <= rounds; round++) {
      for (const word of TYPED) {
        await driver.executeScript('document.activeElement?.blur?.()');
        await ctrlK();
        await waitFor(paletteOpen, { what: 'the palette' });
        await driver.executeScript(twoFrames);
        const input = await driver.findElement({ css: '[data-slot=command-palette] input' });
        const chars = [...word];
        await input.sendKeys(chars[0]);
        await waitFor(async () => (await driver.executeScript('return document.querySelector("[data-slot=command-palette] input").value')) === chars[0], { what: 'the first key' });
        for (let n = 2; n <= chars.length; n++) {
          const text = chars.slice(0, n).join('');
          await driver.executeScript(twoFrames);
          await driver.executeScript('window.__paletteProbe.arm(arguments[0], arguments[1])', text, expected.get(text));
          await input.sendKeys(chars[n - 1]);
          const r = await driver.executeAsyncScript(WAIT_RESULT);
          if (r.error) throw new Error(`"${text}": ${r.error} (${JSON.stringify(r.armed)})`);
          if (r.value !== text) throw new Error(`the palette holds "${r.value}", not "${text}"`);
          if (round === 0) continue;
          times.all.push(r.ms);
          (n === 2 ? times.pairs : times.longer).push(r.ms);
          if (r.ask === r.ask) parts.ask.push(r.ask);
          if (r.answer === r.answer) parts.answer.push(r.answer);
          parts.toFrame.push(r.toFrame);
          trace.push({ round, text, records: expected.get(text).length, ask: r.ask, answer: r.answer, deliver: r.deliver, frame: r.toFrame, end: r.ms });
          if (!byWord.has(word)) byWord.set(word, []);
          byWord.get(word).push(r.ms);
        }
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await waitFor(async () => !(await paletteOpen()), { what: 'the palette to close' });
      }
    }
  } finally {
    await app.stop();
  }
} finally {
  home.remove();
  await server.stop();
  await display.stop();
}

const all = figure(times.all);
const pairs = figure(times.pairs);
const longer = figure(times.longer);
const load = loadavg();
console.log(`palette search per keystroke in the real window, ${rounds} rounds after one warm-up, words: ${TYPED.join(', ')}`);
console.log(`  all keystrokes: ${line(all)}`);
console.log(`  two-character keystrokes: ${line(pairs)}`);
console.log(`  longer keystrokes: ${line(longer)}`);
const p = (t) => `p50 ${ms(percentile(t, 50))}, p95 ${ms(percentile(t, 95))}`;
console.log(`  from keydown: searches asked of the store ${p(parts.ask)}; answered in the page ${p(parts.answer)}; the frame that shows them begins ${p(parts.toFrame)}`);
console.log(`  by word, p50: ${[...byWord].map(([w, t]) => `${w} ${ms(percentile(t, 50))}`).join(', ')}`);
console.log(
  `palette search per keystroke, end to end (real window), p95: ${ms(all.p95)} (goal ≤ ${GOAL} ms; p50 ${ms(all.p50)}; two-character p95 ${ms(pairs.p95)}, longer ${ms(longer.p95)}; ${all.p95 <= GOAL ? 'met' : 'not met'})`,
);
console.log(`load average ${load.map((v) => v.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
if (traceFile) writeFileSync(traceFile, trace.map((t) => JSON.stringify(t)).join('\n') + '\n');
if (jsonFile) {
  mkdirSync(dirname(jsonFile), { recursive: true });
  writeFileSync(jsonFile, JSON.stringify({ rounds, words: TYPED, goal: GOAL, all, pairs, longer, load }, null, 2));
}
