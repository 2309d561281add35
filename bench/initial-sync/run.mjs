// bench/initial-sync: the first sync of a 100,000-row workspace from velmora-server.
//
//   VELMORA_BUILD_DIR=$PWD/build node bench/initial-sync/run.mjs [--json] [--out FILE] [--keep-stream FILE]
//
// The workspace is the 100,000-row benchmark workspace of bench/workspace (tasks with subtasks,
// deals across the stages, leads, companies, contacts, time logs, invoices), served by
// velmora-server from a copy of its seeded database (bench/workspace/server.mjs).
// In one run, against one server and one workspace:
//   ours, end to end   sync-host (our native client, driven as the page drives the shell) from
//                      connect to hasSynced, rows counted afterwards
//   SDK, end to end    @powersync/node 1.1.0 (tests/peer) from connect() to waitForFirstSync(),
//                      in a process of its own
//   ours, client only  the same stream, recorded to a file, applied by our engine without the
//                      network (initial-sync-bench replay)
//   raw SQLite insert  the same rows bound into the same typed tables, one transaction
//                      (initial-sync-bench raw)
// Peak memory is each process's VmHWM. Ratios are printed against the design's targets: ours
// ≥ 5× the SDK's rows/s, and ≥ 60 % of the raw insert rate. --out writes the figures as JSON;
// --keep-stream copies the recorded stream to FILE, for `initial-sync-bench replay` on its own.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { syncToken } from '../../tests/server/helpers.mjs';
import { startHost, openSynced, waitFor, tableNames } from '../../tests/sync/lib/host.mjs';
import { signIn, startBenchServer } from '../workspace/server.mjs';

const args = process.argv.slice(2);
const asJson = args.includes('--json');
const outFile = args.includes('--out') ? resolve(args[args.indexOf('--out') + 1]) : undefined;
const keepStream = args.includes('--keep-stream') ? resolve(args[args.indexOf('--keep-stream') + 1]) : undefined;
const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? new URL('../../build', import.meta.url).pathname);
const benchBinary = join(buildDir, 'bin', 'initial-sync-bench');
// The design's targets.
const TARGETS = { oursVsSdk: 5, oursVsRaw: 0.6 };

const seconds = (from) => Number(process.hrtime.bigint() - from) / 1e9;
const peakOf = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const work = mkdtempSync(join(os.tmpdir(), 'velmora-initial-sync-'));
const results = {};
const server = await startBenchServer();
try {
  const manager = await signIn(server.url, server.owner.email, server.owner.password);
  const org = manager.user.organizationId;
  const rows = server.sql(`SELECT count(*) AS n FROM record WHERE organization_id = '${org}' AND data IS NOT NULL`)[0].n;

  // The stream as the server sends it, recorded once for the client-only figures.
  const jwt = await syncToken(server, manager.token);
  let t = process.hrtime.bigint();
  const controller = new AbortController();
  const response = await fetch(server.url + '/powersync/sync/stream', {
    method: 'POST',
    headers: { Authorization: `Token ${jwt}`, 'Content-Type': 'application/json', Accept: 'application/x-ndjson' },
    body: JSON.stringify({ buckets: [], client_id: 'bench-recording' }),
    signal: controller.signal,
  });
  const chunks = [];
  let tail = '';
  for await (const chunk of response.body) {
    chunks.push(Buffer.from(chunk));
    tail = (tail + Buffer.from(chunk).toString('latin1')).slice(-200);
    if (tail.includes('"checkpoint_complete"')) break;
  }
  controller.abort();
  const streamFile = join(work, 'stream.ndjson');
  const stream = Buffer.concat(chunks);
  writeFileSync(streamFile, stream);
  if (keepStream) writeFileSync(keepStream, stream);
  results.stream = { rows, megabytes: stream.length / 1e6, seconds: seconds(t) };

  // Ours, end to end.
  const host = startHost();
  try {
    const db = await openSynced(host, { name: 'bench.db', baseUrl: server.url, sessionToken: manager.token, options: {} });
    const idle = peakOf(host.pid);
    t = process.hrtime.bigint();
    await db.connect();
    await waitFor(() => db.state.status?.hasSynced, { what: 'our first sync', timeoutMs: 600000, intervalMs: 5 });
    const elapsed = seconds(t);
    const peak = peakOf(host.pid);
    let local = 0;
    for (const table of tableNames) local += (await db.getAll(`SELECT count(*) AS n FROM "${table}"`))[0].n;
    if (local !== rows) throw new Error(`our client holds ${local} rows, the server ${rows}`);
    results.ours = { rows: local, seconds: elapsed, rowsPerSecond: local / elapsed, peakRssKiB: peak, idleRssKiB: idle };
  } finally {
    await host.close();
  }

  // The official SDK, end to end, in its own process.
  const sdk = await new Promise((done, fail) => {
    const child = spawn(process.execPath, [new URL('./sdk-child.mjs', import.meta.url).pathname, server.url, server.owner.email, server.owner.password], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('exit', (code) => (code === 0 ? done(JSON.parse(out.trim().split('\n').at(-1))) : fail(new Error(`SDK run exited with ${code}`))));
  });
  if (sdk.rows !== rows) throw new Error(`the SDK holds ${sdk.rows} rows, the server ${rows}`);
  results.sdk = { ...sdk, rowsPerSecond: sdk.rows / sdk.seconds };

  // Client only, and the raw insert, from the recorded stream.
  const runBench = (mode) => {
    const dir = mkdtempSync(join(work, `${mode}-`));
    return JSON.parse(execFileSync(benchBinary, [mode, streamFile, dir], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim());
  };
  // The machine is shared: replay and raw insert alternate, and each figure is the median of three.
  const median = (runs) => runs.sort((a, b) => a.seconds - b.seconds)[1];
  const replays = [];
  const raws = [];
  for (let i = 0; i < 3; i++) {
    replays.push(runBench('replay'));
    raws.push(runBench('raw'));
  }
  results.oursReplay = median(replays);
  results.raw = median(raws);
  if (results.oursReplay.rows !== rows || results.raw.rows !== rows) throw new Error('replay or raw insert lost rows');
  results.ratios = {
    oursVsSdk: results.ours.rowsPerSecond / results.sdk.rowsPerSecond,
    oursVsRaw: results.ours.rowsPerSecond / results.raw.rowsPerSecond,
    oursReplayVsRaw: results.oursReplay.rowsPerSecond / results.raw.rowsPerSecond,
  };
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

results.targets = TARGETS;
results.load = os.loadavg();
if (outFile) {
  mkdirSync(dirname(outFile), { recursive: true });
  writeFileSync(outFile, JSON.stringify(results, null, 2));
}
const verdict = (met) => (met ? 'met' : 'not met');
if (asJson) {
  console.log(JSON.stringify(results, null, 2));
} else {
  const f = (n) => Math.round(n).toLocaleString('en-US');
  const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
  const line = (label, r) => `  ${label.padEnd(28)} ${f(r.rows)} rows in ${r.seconds.toFixed(2)} s = ${f(r.rowsPerSecond).padStart(7)} rows/s, peak ${mib(r.peakRssKiB)}`;
  console.log(`initial sync, ${f(results.stream.rows)} rows (${results.stream.megabytes.toFixed(1)} MB of NDJSON) — ${new Date().toISOString()}, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.log(line('ours, end to end', results.ours) + ` (idle ${mib(results.ours.idleRssKiB)})`);
  console.log(line('@powersync/node, end to end', results.sdk));
  console.log(line('ours, client only (replay)', results.oursReplay));
  console.log(line('raw SQLite insert', results.raw));
  console.log(`  server stream alone          ${results.stream.seconds.toFixed(2)} s = ${f(results.stream.rows / results.stream.seconds)} rows/s`);
  console.log(`  ours / SDK                   ${results.ratios.oursVsSdk.toFixed(1)}×   (target ≥ ${TARGETS.oursVsSdk}×: ${verdict(results.ratios.oursVsSdk >= TARGETS.oursVsSdk)})`);
  console.log(`  ours / raw insert            ${(100 * results.ratios.oursVsRaw).toFixed(0)} %   (target ≥ ${100 * TARGETS.oursVsRaw} %: ${verdict(results.ratios.oursVsRaw >= TARGETS.oursVsRaw)})`);
  console.log(`  ours client only / raw       ${(100 * results.ratios.oursReplayVsRaw).toFixed(0)} %`);
}
