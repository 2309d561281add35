// A writer killed with SIGKILL at random moments: the real native store with its sync client
// (sync-host) connected to velmora-server, writing one row per local transaction while its queue
// uploads, killed mid-flight round after round on the same data directory. After every kill the
// file passes `PRAGMA integrity_check`; at the end every write the store acknowledged is in the
// file and has reached the server exactly once (one op in the server's log per row), and the queue
// is empty.
//
// `make test` runs a short round count; `make soak` sets VELMORA_SOAK_KILLS for a long run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, login, OWNER } from '../server/helpers.mjs';
import { startHost, openSynced, waitFor } from '../sync/lib/host.mjs';

const KILLS = Number(process.env.VELMORA_SOAK_KILLS ?? 6);
const DB = 'velmora-crm.db';

function integrity(file) {
  return execFileSync('sqlite3', [file, 'PRAGMA integrity_check;'], { encoding: 'utf8' }).trim();
}

// A deterministic sequence, so that a failing run can be repeated with the same kill moments.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test(`a writer killed ${KILLS} times at random moments loses no acknowledged write and uploads each once`, { timeout: 120_000 + KILLS * 15_000 }, async (t) => {
  const seed = Number(process.env.VELMORA_KILL_SEED ?? Date.now() % 100000);
  const next = random(seed);
  const server = await startServer();
  const dataDir = mkdtempSync(join(tmpdir(), 'velmora-kill-'));
  const acknowledged = [];
  let attempted = 0;
  try {
    const session = await login(server, OWNER);
    for (let round = 0; round < KILLS; round++) {
      const host = startHost({ dataDir });
      const db = await openSynced(host, { name: DB, baseUrl: server.url, sessionToken: session.token });
      await db.connect();
      // Writes go one after another while uploads run; the kill falls after 30–600 ms, in the
      // middle of a write, an upload, a download or a commit.
      const killAt = Date.now() + 30 + Math.floor(next() * 570);
      let n = 0;
      const writer = (async () => {
        for (;;) {
          const id = `kill-${seed}-${round}-${n++}`;
          attempted++;
          try {
            await db.execute('INSERT INTO "Company" (id, name, phone) VALUES (?, ?, ?)', [id, `Раунд ${round}`, String(n)]);
          } catch {
            return; // the host is gone: this write was never acknowledged
          }
          acknowledged.push(id);
          // A pace the uploads keep up with (one transaction per request), so that a long run
          // does not end with a queue of tens of thousands to drain.
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      })();
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, killAt - Date.now())));
      process.kill(host.pid, 'SIGKILL');
      await writer;
      await host.close({ keepDir: true });
      assert.equal(integrity(join(dataDir, DB)), 'ok', `integrity after kill ${round + 1}`);
    }

    // A last start that is left alone: the queue drains and everything is checked.
    const host = startHost({ dataDir });
    const db = await openSynced(host, { name: DB, baseUrl: server.url, sessionToken: session.token });
    await db.connect();
    await waitFor(async () => (await db.queueCount()) === 0, { what: 'the queue to drain', timeoutMs: 60_000 + acknowledged.length * 50 });
    const local = new Set((await db.getAll(`SELECT id FROM "Company" WHERE id LIKE ?`, [`kill-${seed}-%`])).map((r) => r.id));
    await host.close({ keepDir: true });
    assert.equal(integrity(join(dataDir, DB)), 'ok', 'integrity at the end');

    const missingLocally = acknowledged.filter((id) => !local.has(id));
    assert.deepEqual(missingLocally, [], 'acknowledged writes missing from the file');
    const onServer = new Map(
      server.sql(`SELECT object_id AS id, count(*) AS n FROM op WHERE object_type = 'Company' AND object_id LIKE 'kill-${seed}-%' GROUP BY object_id`)
        .map((r) => [r.id, r.n]),
    );
    const lost = acknowledged.filter((id) => !onServer.has(id));
    const twice = [...onServer].filter(([, count]) => count !== 1);
    assert.deepEqual(lost, [], 'acknowledged writes that never reached the server');
    assert.deepEqual(twice, [], 'rows uploaded more than once');
    // Writes cut off before their answer may or may not have committed; none may appear twice.
    assert.ok(onServer.size >= acknowledged.length && onServer.size <= attempted);
    t.diagnostic(`seed ${seed}: kills ${KILLS}, acknowledged writes ${acknowledged.length}, on the server ${onServer.size}, lost 0`);
    console.log(`kill test: seed ${seed}, kills ${KILLS}, acknowledged writes ${acknowledged.length}, lost 0`);
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
    await server.stop();
  }
});
