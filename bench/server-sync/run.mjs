// bench/server-sync: velmora-server measured with the official PowerSync Node SDK.
//
//   node bench/server-sync/run.mjs [--rows 100000] [--uploads 2000] [--json]
//
// 1. Starts velmora-server (demo data) on a free loopback port with a fresh database and
//    fills one workspace up to --rows rows through the write API (1000 ops per upload).
// 2. Upload throughput: --uploads small transactions (a task, or a task and a checklist
//    line, or an update) posted one after another, as one client's connector does; then the
//    same spread over 4 concurrent clients.
// 3. Initial sync: the raw stream (checkpoint → data → checkpoint_complete) read by a bare
//    HTTP client, then a fresh @powersync/node 1.1.0 database from connect() to
//    waitForFirstSync() with every row applied.
// 4. Live changes: --live single-task uploads, each timed from the write API call until the
//    row is in the connected SDK database (the server's push and the SDK's apply together).
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import os from 'node:os';
import { startServer, login, syncToken, DEMO_PASSWORD, MARKETING_MANAGER } from '../../tests/server/helpers.mjs';
import { openPeer } from '../../tests/peer/peer.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const ROWS = option('--rows', 100000);
const UPLOADS = option('--uploads', 2000);
const LIVE = option('--live', 20);
const asJson = args.includes('--json');

// Uploads go through node:http with keep-alive: Node's fetch costs a few milliseconds of
// client time per request on this machine, which would hide the server's own figure.
const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });
const post = (url, token, body) =>
  new Promise((resolvePost, reject) => {
    const data = Buffer.from(JSON.stringify(body));
    const { hostname, port } = new URL(url);
    const request = http.request(
      {
        host: hostname, port, method: 'POST', path: '/api/powersync/write', agent,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': data.length },
      },
      (response) => {
        const chunks = [];
        response.on('data', (c) => chunks.push(c));
        response.on('end', () =>
          response.statusCode === 200
            ? resolvePost()
            : reject(new Error(`write API ${response.statusCode}: ${Buffer.concat(chunks)}`)));
      },
    );
    request.on('error', reject);
    request.end(data);
  });

function fillerOp(i) {
  const now = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
  switch (i % 5) {
    case 0:
      return { op: 'PUT', table: 'Task', id: randomUUID(), data: { title: `Задача нагрузки ${i}`, status: 'TODO', priority: 'MEDIUM', estimateHours: 1.5, createdAt: now, updatedAt: now } };
    case 1:
      return { op: 'PUT', table: 'TimeLog', id: randomUUID(), data: { description: 'Работа', durationSeconds: 3600, startedAt: now, endedAt: now, isManual: 1, createdAt: now } };
    case 2:
      return { op: 'PUT', table: 'Deal', id: randomUUID(), data: { title: `Сделка ${i}`, budget: 1000 + i, budgetCurrency: 'RUB', createdAt: now, updatedAt: now } };
    case 3:
      return { op: 'PUT', table: 'Contact', id: randomUUID(), data: { firstName: 'Иван', lastName: `Иванов ${i}`, email: `ivan${i}@example.test`, createdAt: now } };
    default:
      return { op: 'PUT', table: 'DealActivity', id: randomUUID(), data: { type: 'NOTE', message: `Заметка ${i}`, isPinned: 0, createdAt: now } };
  }
}

const seconds = (from) => Number(process.hrtime.bigint() - from) / 1e9;
const results = {};
const server = await startServer();
try {
  const manager = await login(server, MARKETING_MANAGER);
  const org = manager.user.organizationId;
  const existing = server.sql(`SELECT count(*) AS n FROM record WHERE organization_id = '${org}' AND data IS NOT NULL`)[0].n;

  // 1. Fill.
  let t = process.hrtime.bigint();
  const toAdd = Math.max(0, ROWS - existing);
  for (let done = 0; done < toAdd; done += 1000) {
    const ops = [];
    for (let i = done; i < Math.min(done + 1000, toAdd); i++) ops.push(fillerOp(i));
    await post(server.url, manager.token, { ops });
  }
  results.fill = { rows: toAdd, seconds: seconds(t), rowsPerSecond: toAdd / seconds(t) };
  const rows = server.sql(`SELECT count(*) AS n FROM record WHERE organization_id = '${org}' AND data IS NOT NULL`)[0].n;

  // 2. Upload throughput.
  const smallTransaction = (i) => {
    const task = randomUUID();
    if (i % 3 === 0) return { ops: [{ op: 'PUT', table: 'Task', id: task, data: { title: `Новая ${i}`, status: 'TODO' } }] };
    if (i % 3 === 1)
      return { ops: [
        { op: 'PUT', table: 'Task', id: task, data: { title: `Новая ${i}`, status: 'TODO' } },
        { op: 'PUT', table: 'ChecklistItem', id: randomUUID(), data: { text: 'Пункт', taskId: task, order: 0 } },
      ] };
    return { ops: [{ op: 'PATCH', table: 'Company', id: randomUUID(), data: { name: 'нет такой' } }] };
  };
  t = process.hrtime.bigint();
  for (let i = 0; i < UPLOADS; i++) await post(server.url, manager.token, smallTransaction(i));
  results.uploadSequential = { transactions: UPLOADS, seconds: seconds(t), transactionsPerSecond: UPLOADS / seconds(t) };
  t = process.hrtime.bigint();
  await Promise.all([0, 1, 2, 3].map(async (c) => {
    for (let i = c; i < UPLOADS; i += 4) await post(server.url, manager.token, smallTransaction(i));
  }));
  results.uploadConcurrent4 = { transactions: UPLOADS, seconds: seconds(t), transactionsPerSecond: UPLOADS / seconds(t) };
  const finalRows = server.sql(`SELECT count(*) AS n FROM record WHERE organization_id = '${org}' AND data IS NOT NULL`)[0].n;

  // 3a. The stream alone, read by a bare client.
  const jwt = await syncToken(server, manager.token);
  t = process.hrtime.bigint();
  const controller = new AbortController();
  const response = await fetch(server.url + '/powersync/sync/stream', {
    method: 'POST',
    headers: { Authorization: `Token ${jwt}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ buckets: [], client_id: 'bench-raw' }),
    signal: controller.signal,
  });
  let bytes = 0;
  let tail = '';
  for await (const chunk of response.body) {
    bytes += chunk.length;
    tail = (tail + Buffer.from(chunk).toString('latin1')).slice(-200);
    if (tail.includes('"checkpoint_complete"')) break;
  }
  controller.abort();
  const rawSeconds = seconds(t);
  results.streamRaw = { rows: finalRows, megabytes: bytes / 1e6, seconds: rawSeconds, rowsPerSecond: finalRows / rawSeconds };

  // 3b. The official SDK, end to end.
  const peer = await openPeer({ baseUrl: server.url, email: MARKETING_MANAGER, password: DEMO_PASSWORD });
  t = process.hrtime.bigint();
  await peer.connect();
  await peer.db.waitForFirstSync();
  const sdkSeconds = seconds(t);
  let local = 0;
  for (const table of peer.tableNames) local += (await peer.db.get(`SELECT count(*) AS n FROM "${table}"`)).n;

  // 4. Live changes: posted through the write API, waited for in the connected SDK database.
  const latencies = [];
  for (let i = 0; i < LIVE; i++) {
    const id = randomUUID();
    t = process.hrtime.bigint();
    await post(server.url, manager.token, { ops: [{ op: 'PUT', table: 'Task', id, data: { title: `Живая ${i}`, status: 'TODO' } }] });
    while (!(await peer.db.getOptional('SELECT id FROM "Task" WHERE id = ?', [id]))) await new Promise((r) => setTimeout(r, 5));
    latencies.push(seconds(t) * 1000);
  }
  latencies.sort((a, b) => a - b);
  results.liveChange = { changes: LIVE, medianMs: latencies[Math.floor(LIVE / 2)], maxMs: latencies.at(-1) };
  await peer.close();
  if (local !== finalRows) throw new Error(`the SDK holds ${local} rows, the server ${finalRows}`);
  results.sdkInitialSync = { rows: local, seconds: sdkSeconds, rowsPerSecond: local / sdkSeconds };
  results.workspaceRows = { beforeUploads: rows, afterUploads: finalRows };
} finally {
  agent.destroy();
  await server.stop();
}

if (asJson) {
  console.log(JSON.stringify(results, null, 2));
} else {
  const f = (n) => Math.round(n).toLocaleString('en-US');
  console.log(`velmora-server sync benchmark (${new Date().toISOString()}, load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores)`);
  console.log(`  fill through the write API      ${f(results.fill.rows)} rows in ${results.fill.seconds.toFixed(2)} s  = ${f(results.fill.rowsPerSecond)} rows/s`);
  console.log(`  uploads, one client             ${f(results.uploadSequential.transactions)} tx in ${results.uploadSequential.seconds.toFixed(2)} s  = ${f(results.uploadSequential.transactionsPerSecond)} tx/s`);
  console.log(`  uploads, 4 concurrent clients   ${f(results.uploadConcurrent4.transactions)} tx in ${results.uploadConcurrent4.seconds.toFixed(2)} s  = ${f(results.uploadConcurrent4.transactionsPerSecond)} tx/s`);
  console.log(`  first sync, raw stream          ${f(results.streamRaw.rows)} rows, ${results.streamRaw.megabytes.toFixed(1)} MB in ${results.streamRaw.seconds.toFixed(2)} s  = ${f(results.streamRaw.rowsPerSecond)} rows/s`);
  console.log(`  first sync, @powersync/node     ${f(results.sdkInitialSync.rows)} rows in ${results.sdkInitialSync.seconds.toFixed(2)} s  = ${f(results.sdkInitialSync.rowsPerSecond)} rows/s`);
  console.log(`  live change, write → SDK row    ${results.liveChange.changes} changes: median ${f(results.liveChange.medianMs)} ms, max ${f(results.liveChange.maxMs)} ms`);
}
