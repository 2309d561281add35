// bench/initial-sync: the first sync of a 100,000-row workspace from velmora-server.
//
//   VELMORA_BUILD_DIR=$PWD/build node bench/initial-sync/run.mjs [--rows 100000] [--json]
//
// In one run, against one server and one workspace:
//   ours, end to end   sync-host (our native client, driven as the page drives the shell) from
//                      connect to hasSynced, rows counted afterwards
//   SDK, end to end    @powersync/node 1.1.0 (tests/peer) from connect() to waitForFirstSync(),
//                      in a process of its own
//   ours, client only  the same stream, recorded to a file, applied by our engine without the
//                      network (initial-sync-bench replay)
//   raw SQLite insert  the same rows bound into the same typed tables, one transaction
//                      (initial-sync-bench raw)
// Peak memory is each process's VmHWM. Ratios are printed against the targets of DESIGN.md §7:
// ours ≥ 2× the SDK's rows/s, and ≥ 40 % of the raw insert rate.
import { execFileSync, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import { join, resolve } from 'node:path';
import { login, syncToken, DEMO_PASSWORD, MARKETING_MANAGER } from '../../tests/server/helpers.mjs';
import { startSyncServer } from '../../tests/sync/lib/server.mjs';
import { startHost, openSynced, waitFor, tableNames } from '../../tests/sync/lib/host.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const ROWS = option('--rows', 100000);
const asJson = args.includes('--json');
const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? new URL('../../build', import.meta.url).pathname);
const benchBinary = join(buildDir, 'bin', 'initial-sync-bench');

const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
const post = (url, token, body) =>
  new Promise((done, fail) => {
    const data = Buffer.from(JSON.stringify(body));
    const { hostname, port } = new URL(url);
    const request = http.request(
      { host: hostname, port, method: 'POST', path: '/api/powersync/write', agent,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': data.length } },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () => (response.statusCode === 200 ? done() : fail(new Error(`write API ${response.statusCode}: ${Buffer.concat(chunks)}`))));
      },
    );
    request.on('error', fail);
    request.end(data);
  });

// The same mix as bench/server-sync: tasks, time entries, deals, contacts, deal notes.
function fillerOp(i) {
  const now = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
  switch (i % 5) {
    case 0: return { op: 'PUT', table: 'Task', id: randomUUID(), data: { title: `Задача нагрузки ${i}`, status: 'TODO', priority: 'MEDIUM', estimateHours: 1.5, createdAt: now, updatedAt: now } };
    case 1: return { op: 'PUT', table: 'TimeLog', id: randomUUID(), data: { description: 'Работа', durationSeconds: 3600, startedAt: now, endedAt: now, isManual: 1, createdAt: now } };
    case 2: return { op: 'PUT', table: 'Deal', id: randomUUID(), data: { title: `Сделка ${i}`, budget: 1000 + i, budgetCurrency: 'RUB', createdAt: now, updatedAt: now } };
    case 3: return { op: 'PUT', table: 'Contact', id: randomUUID(), data: { firstName: 'Иван', lastName: `Иванов ${i}`, email: `ivan${i}@example.test`, createdAt: now } };
    default: return { op: 'PUT', table: 'DealActivity', id: randomUUID(), data: { type: 'NOTE', message: `Заметка ${i}`, isPinned: 0, createdAt: now } };
  }
}

const seconds = (from) => Number(process.hrtime.bigint() - from) / 1e9;
const peakOf = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const work = mkdtempSync(join(os.tmpdir(), 'velmora-initial-sync-'));
const results = {};
const server = await startSyncServer();
try {
  const manager = await login(server, MARKETING_MANAGER);
  const org = manager.user.organizationId;
  const serverRowCount = () => server.sql(`SELECT count(*) AS n FROM record WHERE organization_id = '${org}' AND data IS NOT NULL`)[0].n;
  const toAdd = Math.max(0, ROWS - serverRowCount());
  for (let done = 0; done < toAdd; done += 1000) {
    const ops = [];
    for (let i = done; i < Math.min(done + 1000, toAdd); i++) ops.push(fillerOp(i));
    await post(server.url, manager.token, { ops });
  }
  const rows = serverRowCount();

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
    const child = spawn(process.execPath, [new URL('./sdk-child.mjs', import.meta.url).pathname, server.url, MARKETING_MANAGER, DEMO_PASSWORD], { stdio: ['ignore', 'pipe', 'inherit'] });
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
  agent.destroy();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}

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
  console.log(`  ours / SDK                   ${results.ratios.oursVsSdk.toFixed(1)}×   (target ≥ 2×)`);
  console.log(`  ours / raw insert            ${(100 * results.ratios.oursVsRaw).toFixed(0)} %   (target ≥ 40 %)`);
  console.log(`  ours client only / raw       ${(100 * results.ratios.oursReplayVsRaw).toFixed(0)} %`);
}
