// Start-up of the real velmora-crm in a window under Xvfb: exec → window shown, → DOMContentLoaded
// and → first paint (medians over RUNS runs), and the PSS of all its processes once the page is
// up. Run: node bench/startup/run.mjs [RUNS]   (VELMORA_BUILD_DIR picks the build, default build/)
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { binDir, makeHome, sleep, startDisplay } from '../../tests/e2e/lib/harness.mjs';

const runs = Number(process.argv[2] ?? 7);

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

function pssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function once(display) {
  const home = makeHome();
  const start = performance.timeOrigin + performance.now();
  const app = spawn(join(binDir, 'velmora-crm'), ['--startup-trace', '--data-dir', join(home.root, 'app')], {
    env: { ...process.env, DISPLAY: display, HOME: home.root, XDG_DATA_HOME: home.data, XDG_CONFIG_HOME: home.config, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const trace = {};
  let text = '';
  await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error('no start-up trace within 30 s')), 30000);
    app.stderr.on('data', (chunk) => {
      text += chunk;
      for (const line of text.split('\n')) {
        if (!line.startsWith('startup-trace: ')) continue;
        Object.assign(trace, JSON.parse(line.slice(15)));
      }
      if (trace.domContentLoaded) {
        clearTimeout(timer);
        done();
      }
    });
  });
  await sleep(1500);  // let the page settle before memory is read
  const pids = tree(app.pid);
  const pss = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
  app.kill('SIGTERM');
  await new Promise((r) => app.once('exit', r));
  // The web and network processes leave after the shell and may still write into the home.
  for (let i = 0; i < 100 && pids.some((pid) => existsSync(`/proc/${pid}`)); i++) await sleep(50);
  home.remove();
  return {
    windowShown: trace.windowShown - start,
    navigationStart: trace.origin - start,
    domContentLoaded: trace.domContentLoaded - start,
    firstPaint: trace.firstPaint - start,
    pssMiB: pss / 1024,
    processes: pids.length,
  };
}

const display = await startDisplay();
try {
  await once(display.display);  // warm-up: page cache, font cache
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await once(display.display));
  const row = (name, key, unit = 'ms') => {
    const values = results.map((r) => r[key]);
    console.log(`${name.padEnd(28)} median ${median(values).toFixed(1)} ${unit}  (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`);
  };
  console.log(`velmora-crm start-up, ${runs} runs after one warm-up`);
  row('exec → window shown', 'windowShown');
  row('exec → navigation start', 'navigationStart');
  row('exec → DOMContentLoaded', 'domContentLoaded');
  row('exec → first paint', 'firstPaint');
  row('PSS, all processes', 'pssMiB', 'MiB');
  console.log(`processes counted: ${results[0].processes}; targets: window ≤ 300 ms, PSS ≤ 300 MiB`);
} finally {
  await display.stop();
}
