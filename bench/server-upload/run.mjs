// bench/server-upload: what a large upload costs the other clients of velmora-server.
//
//   node bench/server-upload/run.mjs [--ops 60000] [--rounds 3] [--json]
//
// Each round posts one upload of --ops new contacts, and while it is being applied (from the
// moment its transaction holds the database's write lock to its answer) another member keeps
// sending GET /api/desktop/workspaces one after another, and signs in once. Reported: the
// upload's time (post to answer), and the waits of the reads and sign-ins made meanwhile
// (median and slowest over all rounds). Then a PATCH of every row of the last upload, timed
// alone. VELMORA_BUILD_DIR picks the server binary, so an older build can be measured alike.
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import { startServer, login, call, DEMO_PASSWORD, OWNER, EXECUTOR } from '../../tests/server/helpers.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const OPS = option('--ops', 60000);
const ROUNDS = option('--rounds', 3);
const asJson = args.includes('--json');

const writeLocked = (db) =>
  new Promise((resolve) => {
    execFile('sqlite3', [db, 'BEGIN IMMEDIATE; ROLLBACK;'], (error, _out, stderr) => resolve(Boolean(error) && /locked|busy/i.test(stderr)));
  });
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

const server = await startServer();
const figures = { ops: OPS, rounds: ROUNDS, uploadMs: [], readWaitsMs: [], signInWaitsMs: [], readsDuringApply: [] };
try {
  const owner = await login(server, OWNER);
  const executor = await login(server, EXECUTOR);
  let last = [];
  for (let round = 0; round < ROUNDS; round++) {
    const now = new Date().toISOString();
    last = Array.from({ length: OPS }, (_, i) => ({
      op: 'PUT',
      table: 'Contact',
      id: randomUUID(),
      data: { firstName: `Имя${i}`, lastName: `Фамилия-${round}-${i}`, email: `bench.${round}.${i}@import.example`, createdAt: now, updatedAt: now },
    }));
    const body = JSON.stringify({ ops: last });
    let done = false;
    const started = performance.now();
    const upload = call(server, '/api/powersync/write', { method: 'POST', token: owner.token, raw: body }).then((r) => {
      done = true;
      figures.uploadMs.push(performance.now() - started);
      if (r.status !== 200) throw new Error(`upload ${r.status}: ${r.text}`);
    });
    while (!done && !(await writeLocked(server.db))) await new Promise((r) => setTimeout(r, 5));
    const signIn = (async () => {
      if (done) return;
      const t = performance.now();
      const r = await call(server, '/api/desktop/login', { method: 'POST', body: { email: EXECUTOR, password: DEMO_PASSWORD } });
      if (r.status !== 200) throw new Error(`sign-in ${r.status}`);
      figures.signInWaitsMs.push(performance.now() - t);
    })();
    let reads = 0;
    while (!done) {
      const t = performance.now();
      const r = await call(server, '/api/desktop/workspaces', { token: executor.token });
      if (r.status !== 200) throw new Error(`read ${r.status}`);
      figures.readWaitsMs.push(performance.now() - t);
      if (!done) reads++;
    }
    figures.readsDuringApply.push(reads);
    await Promise.all([upload, signIn]);
  }
  const patch = last.map((o) => ({ op: 'PATCH', table: 'Contact', id: o.id, data: { position: 'Директор' } }));
  const t = performance.now();
  const r = await call(server, '/api/powersync/write', { method: 'POST', token: owner.token, body: { ops: patch } });
  if (r.status !== 200) throw new Error(`patch ${r.status}`);
  figures.patchMs = performance.now() - t;
} finally {
  await server.stop();
}

const ms = (v) => `${Math.round(v)} ms`;
if (asJson) {
  console.log(JSON.stringify(figures));
} else {
  console.log(`load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
  console.log(`upload of ${OPS} ops: median ${ms(median(figures.uploadMs))} (${figures.uploadMs.map(ms).join(', ')})`);
  console.log(`PATCH of the last ${OPS} rows: ${ms(figures.patchMs)}`);
  console.log(`reads answered while an upload applied: ${figures.readsDuringApply.join(', ')} per round`);
  console.log(`read wait during an upload: median ${ms(median(figures.readWaitsMs))}, slowest ${ms(Math.max(...figures.readWaitsMs))}`);
  console.log(`sign-in wait during an upload: median ${ms(median(figures.signInWaitsMs))}, slowest ${ms(Math.max(...figures.signInWaitsMs))}`);
}
