// The benchmark workspace of seed.ts (100,000 rows) on velmora-server, for the benches that sync
// or start the app against a full workspace.
//
//   node bench/workspace/server.mjs --db FILE [--scale S]     writes a new server database
//   velmora-server --db FILE                                   serves it; sign in as BENCH_OWNER
//
// The rows are made by seed.ts in a scratch store (bench/workspace/rows.ts), so the server's
// workspace and a local one seeded directly agree. They reach the server the way real data does:
// the members through `velmora-server add-member` (the generated User rows give their names and
// e-mail addresses; their ids become the server's, and every reference to them is rewritten), the
// rest as PUTs through the write API, signed in as the owner, 2,000 ops per upload.
//
// `seededServerDb()` keeps one seeded file under $VELMORA_BUILD_DIR/bench-workspace and makes it
// again when the server binary, the schema or these generators change; `startBenchServer()` serves
// a private copy of it, so a bench's writes never reach the next bench.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runTs } from '../bridge/runTs.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const buildDir = () => resolve(process.env.VELMORA_BUILD_DIR ?? join(repo, 'build'));
const serverBinary = () => join(buildDir(), 'bin', 'velmora-server');

export const BENCH_WORKSPACE = 'Бенчмарк: продажи и проекты';
export const BENCH_PASSWORD = 'velmora-bench';
/** The owner's e-mail address: the first generated member. */
export const BENCH_OWNER = 'user1@velmora.example';

const BATCH = 2000;
// Parents before children, as a client would upload them.
const ORDER = ['Pipeline', 'Stage', 'Company', 'Contact', 'Project', 'Deal', 'Lead', 'Task', 'TimeLog', 'Invoice'];
// Columns of a member row that only `set-member` may change; the rest a PATCH of the owner sets.
const MEMBER_COLUMNS = new Set(['id', 'name', 'email', 'role', 'isActive', 'organizationId']);

const sqlite = (db, query) => {
  const out = execFileSync('sqlite3', ['-json', db, query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
};

function addMember(db, { email, name, role }) {
  const args = ['--db', db, 'add-member', '--email', email, '--name', name, '--workspace', BENCH_WORKSPACE];
  if (role) args.push('--role', role);
  execFileSync(serverBinary(), args, { input: `${BENCH_PASSWORD}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
}

/** Starts velmora-server on `db` (no demo), on a free loopback port. */
export async function serve(db, { args = [] } = {}) {
  const secretFile = `${db}.jwt-secret`;
  if (!existsSync(secretFile)) writeFileSync(secretFile, randomBytes(32).toString('hex'), { mode: 0o600 });
  const child = spawn(serverBinary(), ['--listen', '127.0.0.1:0', '--db', db, '--jwt-secret-file', secretFile, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((done, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`velmora-server did not start: ${stderr}`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/velmora-server listening on (http:\/\/\S+)\n/);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`velmora-server exited with ${code}: ${stderr}`));
    });
  });
  return {
    url,
    db,
    pid: child.pid,
    stderr: () => stderr,
    sql: (query) => sqlite(db, query),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

async function request(url, path, { method = 'GET', token, body } = {}) {
  const response = await fetch(url + path, {
    method,
    headers: { ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${method} ${path}: ${response.status} ${text.slice(0, 500)}`);
  return JSON.parse(text);
}

/** Signs in to a server; the session answer ({token, user}). */
export const signIn = (url, email = BENCH_OWNER, password = BENCH_PASSWORD) =>
  request(url, '/api/desktop/login', { method: 'POST', body: { email, password } });

/** Writes a new server database at `db` holding the benchmark workspace; returns its row count. */
export async function seedServerDb(db, { scale = 1, log = () => {} } = {}) {
  rmSync(db, { force: true });
  let started = performance.now();
  const rows = await runTs('../bench/workspace/rows.ts', { scale });
  const total = Object.values(rows).reduce((sum, list) => sum + list.length, 0);
  log(`generated ${total.toLocaleString('en')} rows in ${((performance.now() - started) / 1000).toFixed(1)} s`);

  // Members: the first is the workspace's OWNER, then the generated roles (a member is EXECUTOR).
  started = performance.now();
  const users = rows.User ?? [];
  users.forEach((user, index) => {
    const role = index === 0 ? undefined : user.role === 'MANAGER' || user.role === 'ADMIN' ? user.role : 'EXECUTOR';
    addMember(db, { email: user.email, name: user.name, role });
  });
  const byEmail = new Map(sqlite(db, 'SELECT m.user_id AS id, a.email FROM member m JOIN account a ON a.id = m.account_id').map((m) => [m.email, m.id]));
  const userIds = new Map(users.map((u) => [u.id, byEmail.get(u.email)]));
  if ([...userIds.values()].some((id) => !id)) throw new Error('a generated member has no account on the server');
  // Every reference to a generated member ("user-3", also inside JSON lists such as assigneeIds).
  const remap = (value) => (typeof value === 'string' ? value.replace(/\buser-\d+\b/g, (id) => userIds.get(id) ?? id) : value);

  const server = await serve(db);
  try {
    const { token } = await signIn(server.url);
    const ops = [];
    for (const user of users) {
      const data = Object.fromEntries(Object.entries(user).filter(([k, v]) => !MEMBER_COLUMNS.has(k) && v !== null).map(([k, v]) => [k, remap(v)]));
      if (Object.keys(data).length) ops.push({ op: 'PATCH', table: 'User', id: userIds.get(user.id), data });
    }
    const tables = [...ORDER, ...Object.keys(rows).filter((t) => t !== 'User' && !ORDER.includes(t))];
    for (const table of tables) {
      for (const row of rows[table] ?? []) {
        const data = {};
        for (const [column, value] of Object.entries(row)) {
          if (column === 'id' || column === 'organizationId' || value === null) continue;
          data[column] = remap(value);
        }
        ops.push({ op: 'PUT', table, id: remap(row.id), data });
      }
    }
    for (let i = 0; i < ops.length; i += BATCH) {
      await request(server.url, '/api/powersync/write', { method: 'POST', token, body: { ops: ops.slice(i, i + BATCH) } }).catch((error) => {
        throw new Error(`upload of ops ${i}–${i + BATCH}: ${error.message}; server: ${server.stderr().slice(-2000)}`);
      });
    }
    const held = server.sql(`SELECT count(*) AS n FROM record WHERE data IS NOT NULL`)[0].n;
    if (held !== total) throw new Error(`the server holds ${held} rows, the workspace has ${total}`);
    log(`wrote ${total.toLocaleString('en')} rows to velmora-server in ${((performance.now() - started) / 1000).toFixed(1)} s (${users.length} members, ${ops.length.toLocaleString('en')} ops through the write API)`);
  } finally {
    await server.stop();
  }
  sqlite(db, 'PRAGMA wal_checkpoint(TRUNCATE)');
  rmSync(`${db}.jwt-secret`, { force: true });
  return total;
}

// What the seeded file depends on: the generators, the schema, and the server that wrote it.
function fingerprint(scale) {
  const hash = createHash('sha256');
  for (const file of ['seed.ts', 'rows.ts', 'server.mjs']) hash.update(readFileSync(join(here, file)));
  hash.update(readFileSync(join(repo, 'schema/tables.json')));
  hash.update(readFileSync(serverBinary()));
  hash.update(String(scale));
  return hash.digest('hex');
}

/** The seeded server database of this build: made once, then reused while nothing it depends on changed. */
export async function seededServerDb({ scale = 1, log = console.log } = {}) {
  const dir = join(buildDir(), 'bench-workspace');
  const db = join(dir, scale === 1 ? 'server.db' : `server-${scale}.db`);
  const stampFile = `${db}.stamp`;
  const stamp = fingerprint(scale);
  if (existsSync(db) && existsSync(stampFile)) {
    const saved = JSON.parse(readFileSync(stampFile, 'utf8'));
    if (saved.stamp === stamp) return { db, rows: saved.rows };
  }
  mkdirSync(dir, { recursive: true });
  const fresh = `${db}.new`;
  const rows = await seedServerDb(fresh, { scale, log });
  renameSync(fresh, db);
  writeFileSync(stampFile, JSON.stringify({ stamp, rows }));
  return { db, rows };
}

/** velmora-server over a private copy of the seeded workspace; stop() removes the copy. */
export async function startBenchServer({ scale = 1, log = console.log, args = [] } = {}) {
  const { db: seeded, rows } = await seededServerDb({ scale, log });
  const dir = mkdtempSync(join(tmpdir(), 'velmora-bench-server-'));
  const db = join(dir, 'server.db');
  copyFileSync(seeded, db);
  const server = await serve(db, { args });
  const organizationId = server.sql(`SELECT id FROM organization WHERE name = '${BENCH_WORKSPACE.replace(/'/g, "''")}'`)[0].id;
  return {
    ...server,
    rows,
    organizationId,
    owner: { email: BENCH_OWNER, password: BENCH_PASSWORD },
    async stop() {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const option = (name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);
  const db = option('--db');
  if (!db) {
    console.error('usage: node bench/workspace/server.mjs --db FILE [--scale S]');
    process.exit(2);
  }
  const total = await seedServerDb(resolve(db), { scale: Number(option('--scale') ?? 1), log: console.log });
  console.log(`${resolve(db)}: workspace «${BENCH_WORKSPACE}», ${total.toLocaleString('en')} rows; sign in as ${BENCH_OWNER} / ${BENCH_PASSWORD}`);
}
