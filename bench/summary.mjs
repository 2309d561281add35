// The performance figures of one `make bench` against the design's goals, one line each, gathered
// from what the benches left in the results directory (scripts/bench-all): the JSON figures of
// bench/startup, bench/initial-sync and bench/palette-search's window, and the printed lines of
// bench/task-board and bench/palette-search's store (their logs, read as they print them).
//
//   node bench/summary.mjs DIR
//
// A figure whose bench did not finish, or whose line is missing, reads "no figure" and counts as
// not met. Exit code 0 either way: the benches' own failures are reported by bench-all.
import { existsSync, readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/summary.mjs RESULTS_DIR');
  process.exit(2);
}

const text = (name) => (existsSync(join(dir, name)) ? readFileSync(join(dir, name), 'utf8') : '');
const json = (name) => {
  try {
    return JSON.parse(readFileSync(join(dir, name), 'utf8'));
  } catch {
    return undefined;
  }
};

/** p50 and p95 of a line "LABEL: p50 X ms, p95 Y ms, …" as a bench printed it. */
function printed(log, label) {
  const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const m = new RegExp(`^${escaped}[^\\n:]*: p50 ([\\d.]+) ms, p95 ([\\d.]+) ms`, 'm').exec(log);
  return m ? { p50: Number(m[1]), p95: Number(m[2]) } : undefined;
}

const ms = (v) => `${v >= 100 ? v.toFixed(0) : v.toFixed(1)} ms`;
const lines = [];
/** One figure: what, the measurement, the goal, and whether it is met (undefined: no figure). */
const add = (figure, measured, goal, met) => lines.push({ figure, measured: measured ?? 'no figure', goal, verdict: met == null ? 'no figure' : met ? 'met' : 'not met' });

// bench/task-board
const board = text('task-board.log');
{
  const b = printed(board, 'local write → task painted, board');
  const l = printed(board, 'local write → task painted, list');
  add(
    'local write → task painted, 10,000 tasks, real window (board / list)',
    b && l ? `p95 ${ms(b.p95)} / ${ms(l.p95)} (p50 ${ms(b.p50)} / ${ms(l.p50)})` : undefined,
    'p95 ≤ 16 ms',
    b && l ? Math.max(b.p95, l.p95) <= 16 : undefined,
  );
  const fl = printed(board, 'first render, list');
  const fb = printed(board, 'first render, board');
  add(
    'first render of the tasks section, 10,000 tasks (list / board)',
    fl && fb ? `p95 ${ms(fl.p95)} / ${ms(fb.p95)} (p50 ${ms(fl.p50)} / ${ms(fb.p50)})` : undefined,
    'p95 ≤ 150 ms',
    fl && fb ? Math.max(fl.p95, fb.p95) <= 150 : undefined,
  );
  const w = printed(board, 'a window of 60 rows into page objects');
  add('a visible window (60 rows) into the page, real window', w && `p95 ${ms(w.p95)} (p50 ${ms(w.p50)})`, '≤ 5 ms (p95)', w && w.p95 <= 5);
}

// bench/palette-search: the real window's figure (run-window.mjs, JSON), and the store's alone
// (run.mjs, its line "palette search per keystroke (HOW), p95: X ms (goal …)").
{
  const w = json('palette-window.json');
  add(
    'palette search per keystroke, 100,000 records, end to end (real window)',
    w?.all && `p95 ${ms(w.all.p95)} (p50 ${ms(w.all.p50)}; two-character p95 ${ms(w.pairs.p95)}, longer ${ms(w.longer.p95)})`,
    'p95 ≤ 16 ms',
    w?.all && w.all.p95 <= 16,
  );
  const m = /^palette search per keystroke(?: \(([^)]*)\))?, p95: ([\d.]+) ms/m.exec(text('palette-search.log'));
  add(
    'palette search per keystroke, 100,000 records, the store alone',
    m && `p95 ${ms(Number(m[2]))}${m[1] ? ` (${m[1]})` : ''}`,
    'p95 ≤ 16 ms (end to end above)',
    m && Number(m[2]) <= 16,
  );
}

// bench/startup
{
  const w = json('startup.json')?.workspace;
  const fp = w?.firstPaint;
  const ti = w?.interactive;
  add('exec → first paint, 100,000-row workspace', fp && `p95 ${ms(fp.p95)} (median ${ms(fp.p50)})`, '≤ 600 ms (p95)', fp && fp.p95 <= 600);
  add('exec → tasks interactive, 100,000-row workspace', ti && `p95 ${ms(ti.p95)} (median ${ms(ti.p50)})`, '≤ 1,000 ms (p95)', ti && ti.p95 <= 1000);
  const m = w?.pssMiB;
  const u = w?.ussMiB;
  add(
    'memory, all processes, 100,000-row workspace on the tasks board',
    m && `PSS max ${m.max.toFixed(0)} MiB (median ${m.p50.toFixed(0)}${u ? `; USS median ${u.p50.toFixed(0)}` : ''})`,
    '≤ 300 MiB PSS',
    m && m.max <= 300,
  );
}

// bench/initial-sync
{
  const s = json('initial-sync.json');
  const rows = s?.stream?.rows;
  const label = `initial sync of ${rows ? rows.toLocaleString('en') : '100,000'} rows`;
  const r = s?.ratios;
  add(`${label}: ours / @powersync/node`, r && `${r.oursVsSdk.toFixed(1)}× (${Math.round(s.ours.rowsPerSecond).toLocaleString('en')} / ${Math.round(s.sdk.rowsPerSecond).toLocaleString('en')} rows/s)`, '≥ 5×', r && r.oursVsSdk >= 5);
  add(`${label}: ours / raw SQLite insert`, r && `${(100 * r.oursVsRaw).toFixed(0)} % (${Math.round(s.ours.rowsPerSecond).toLocaleString('en')} / ${Math.round(s.raw.rowsPerSecond).toLocaleString('en')} rows/s)`, '≥ 60 %', r && r.oursVsRaw >= 0.6);
}

const width = (key) => Math.max(...lines.map((l) => l[key].length));
const [wf, wm, wg] = [width('figure'), width('measured'), width('goal')];
console.log(`\n== summary: the performance figures of this run against their goals`);
console.log(`${'figure'.padEnd(wf)}  ${'measured'.padEnd(wm)}  ${'goal'.padEnd(wg)}  verdict`);
for (const l of lines) console.log(`${l.figure.padEnd(wf)}  ${l.measured.padEnd(wm)}  ${l.goal.padEnd(wg)}  ${l.verdict}`);
const met = lines.filter((l) => l.verdict === 'met').length;
console.log(`${met} of ${lines.length} met; load average now ${loadavg().map((v) => v.toFixed(2)).join(' / ')} on ${cpus().length} CPUs`);
