// Shared fixtures of the server suite: a real velmora-server on a free loopback port with
// its own database file, plus small clients for the account API and the sync stream.
import { spawn, execFileSync } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? new URL('../../build', import.meta.url).pathname);
export const serverBinary = join(buildDir, 'bin', 'velmora-server');
export const DEMO_PASSWORD = 'velmora-demo';
export const OWNER = 'anna@kedr.example'; // OWNER of both demo workspaces
export const EXECUTOR = 'igor@kedr.example';
export const MARKETING_MANAGER = 'pavel@kedr.example'; // only in the second workspace

// `clock`: the server reads its time from a file the test moves with setClock (see
// --test-clock in server/README.md): an instant in ms since the epoch, or '+N' / '-N' ms.
export async function startServer({ demo = true, args = [], clock } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-server-test-'));
  const db = join(dir, 'server.db');
  const clockFile = join(dir, 'clock');
  const setClock = (setting) => {
    // By rename, so that the server never reads a half-written file.
    writeFileSync(clockFile + '.next', String(setting));
    renameSync(clockFile + '.next', clockFile);
  };
  if (clock !== undefined) {
    setClock(clock);
    args = ['--test-clock', clockFile, ...args];
  }
  const secret = randomBytes(32).toString('hex'); // 64 ASCII bytes, used as the raw key
  const secretFile = join(dir, 'jwt.secret');
  writeFileSync(secretFile, secret);
  const child = spawn(
    serverBinary,
    ['--listen', '127.0.0.1:0', '--db', db, '--jwt-secret-file', secretFile, ...(demo ? ['--demo'] : []), ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/velmora-server listening on (https?:\/\/\S+)\n/);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}: ${stderr}`)));
  });
  return {
    url,
    db,
    secret,
    child,
    stderr: () => stderr,
    alive: () => child.exitCode === null && child.signalCode === null,
    sql: (query) => sqlite(db, query),
    setClock,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Read-only look into the server's database through the sqlite3 command-line shell.
export function sqlite(db, query) {
  const out = execFileSync('sqlite3', ['-json', '-readonly', db, query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

export async function call(server, path, { method = 'GET', token, body, headers = {}, raw } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  if (body !== undefined || raw !== undefined) h['Content-Type'] = 'application/json';
  const response = await fetch(server.url + path, {
    method,
    headers: h,
    body: raw ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: response.status, headers: response.headers, json, text };
}

export async function login(server, email, password = DEMO_PASSWORD) {
  const r = await call(server, '/api/desktop/login', { method: 'POST', body: { email, password } });
  if (r.status !== 200) throw new Error(`login ${email}: ${r.status} ${r.text}`);
  return r.json; // {ok, token, user}
}

export async function syncToken(server, sessionToken) {
  const r = await call(server, '/api/powersync/token', { token: sessionToken });
  if (r.status !== 200) throw new Error(`token: ${r.status} ${r.text}`);
  return r.json.token;
}

export async function write(server, sessionToken, ops) {
  return call(server, '/api/powersync/write', { method: 'POST', token: sessionToken, body: { ops } });
}

const b64url = (value) => Buffer.from(value).toString('base64url');

// Signs a token the way the server does, with any claims, header or key.
export function forgeToken(secret, { header = {}, payload = {} } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const h = { alg: 'HS256', typ: 'JWT', ...header };
  const p = { aud: 'velmora-sync', iat: now, exp: now + 600, ...payload };
  const input = `${b64url(JSON.stringify(h))}.${b64url(JSON.stringify(p))}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

export function decodeToken(token) {
  const [h, p] = token.split('.');
  return { header: JSON.parse(Buffer.from(h, 'base64url')), payload: JSON.parse(Buffer.from(p, 'base64url')) };
}

// An open sync stream: lines arrive in `lines`; `until(predicate)` waits for a line.
export async function openStream(server, jwt, body = {}) {
  const controller = new AbortController();
  const response = await fetch(server.url + '/powersync/sync/stream', {
    method: 'POST',
    headers: { Authorization: `Token ${jwt}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ buckets: [], include_checksum: true, raw_data: true, client_id: 'test-client', ...body }),
    signal: controller.signal,
  });
  const stream = { response, lines: [], ended: false, close: () => controller.abort() };
  if (response.status !== 200) {
    stream.error = await response.json();
    return stream;
  }
  const waiters = [];
  const notify = () => {
    for (const w of [...waiters]) w();
  };
  (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, nl).trim();
          buffer = buffer.slice(nl + 1);
          if (line) stream.lines.push(JSON.parse(line));
        }
        notify();
      }
    } catch {
      // aborted by close()
    }
    stream.ended = true;
    notify();
  })();
  stream.until = (predicate, timeoutMs = 10000) =>
    new Promise((resolveLine, reject) => {
      const check = () => {
        const found = stream.lines.find(predicate);
        if (found) {
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolveLine(found);
        } else if (stream.ended) {
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          reject(new Error('stream ended before the expected line'));
        }
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(check), 1);
        reject(new Error(`timed out; lines so far: ${JSON.stringify(stream.lines.map((l) => Object.keys(l)[0]))}`));
      }, timeoutMs);
      waiters.push(check);
      check();
    });
  stream.countOf = (kind) => stream.lines.filter((l) => kind in l).length;
  stream.ops = () => stream.lines.filter((l) => 'data' in l).flatMap((l) => l.data.data);
  return stream;
}

export function uuid() {
  return crypto.randomUUID();
}
