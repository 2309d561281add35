// velmora-server for the sync suites: like tests/server/helpers.mjs, but it can be stopped and
// started again on the same port with the same database file and signing key (the client must
// find it where it was).
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serverBinary, sqlite } from '../../server/helpers.mjs';

function launch(args) {
  const child = spawn(serverBinary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`server did not start: ${stderr}`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/velmora-server listening on (http:\/\/\S+)\n/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code}: ${stderr}`));
    });
  });
  return { child, url, stderr: () => stderr };
}

export async function startSyncServer({ args = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-sync-server-'));
  const db = join(dir, 'server.db');
  const secretFile = join(dir, 'jwt.secret');
  writeFileSync(secretFile, randomBytes(32).toString('hex'));
  const base = ['--db', db, '--jwt-secret-file', secretFile, '--demo', ...args];
  let run = launch(['--listen', '127.0.0.1:0', ...base]);
  const url = await run.url;
  const port = new URL(url).port;
  const stopRun = async () => {
    if (run.child.exitCode === null && run.child.signalCode === null) {
      const exited = new Promise((r) => run.child.once('exit', r));
      run.child.kill('SIGTERM');
      await exited;
    }
  };
  return {
    url,
    db,
    sql: (query) => sqlite(db, query),
    stderr: () => run.stderr(),
    /** Stops the process; the database file stays. */
    pause: stopRun,
    /** Starts it again on the same port with the same file and key. */
    async resume() {
      run = launch(['--listen', `127.0.0.1:${port}`, ...base]);
      await run.url;
    },
    async stop() {
      await stopRun();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Rows of a workspace's table on the server: id → data object (deleted rows left out). */
export function serverRows(server, organizationId, table) {
  const rows = server.sql(
    `SELECT id, data FROM record WHERE tbl = '${table}' AND organization_id = '${organizationId}' AND data IS NOT NULL`,
  );
  return new Map(rows.map((r) => [r.id, JSON.parse(r.data)]));
}
