// add-member: how a self-hosting team creates its workspace and accounts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serverBinary, startServer, call } from './helpers.mjs';

const addMember = (db, args, stdin = '') =>
  spawnSync(serverBinary, ['--db', db, 'add-member', ...args], { input: stdin, encoding: 'utf8' });

test('add-member creates the workspace, the accounts and their members, who can then sign in', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-admin-'));
  const db = join(dir, 'team.db');
  try {
    const owner = addMember(db, ['--email', 'boss@team.example', '--name', 'Борис', '--workspace', 'Команда'], 'boss-password\n');
    assert.equal(owner.status, 0, owner.stderr);
    assert.ok(!owner.stderr.includes('boss-password'));
    const refusals = [
      // [args, stdin, reason]
      [['--email', 'x@team.example', '--name', 'X', '--workspace', 'Команда'], 'short\n', /at least 8/],
      [['--email', 'boss@team.example', '--name', 'Борис', '--workspace', 'Команда'], '', /already a member/],
      [['--email', 'y@team.example', '--name', 'Y', '--workspace', 'Команда', '--role', 'GOD'], 'long-enough\n', /--role/],
      [['--email', 'z@team.example', '--workspace', 'Команда'], 'long-enough\n', /needs --email, --name and --workspace/],
    ];
    for (const [args, stdin, reason] of refusals) {
      const r = addMember(db, args, stdin);
      assert.equal(r.status, 2, args.join(' '));
      assert.match(r.stderr, reason);
    }
    assert.equal(addMember(db, ['--email', 'vera@team.example', '--name', 'Вера', '--workspace', 'Команда'], 'vera-password\n').status, 0);

    const server = await startServer({ demo: false, args: ['--db', db] });
    try {
      // startServer passed its own --db first; the later flag wins.
      const boss = await call(server, '/api/desktop/login', { method: 'POST', body: { email: 'boss@team.example', password: 'boss-password' } });
      assert.equal(boss.status, 200);
      assert.equal(boss.json.user.role, 'OWNER');
      assert.equal(boss.json.user.organizationName, 'Команда');
      const vera = await call(server, '/api/desktop/login', { method: 'POST', body: { email: 'vera@team.example', password: 'vera-password' } });
      assert.equal(vera.json.user.role, 'EXECUTOR');
      assert.equal(vera.json.user.organizationId, boss.json.user.organizationId);
      const ghost = await call(server, '/api/desktop/login', { method: 'POST', body: { email: 'x@team.example', password: 'short' } });
      assert.equal(ghost.status, 401);
    } finally {
      await server.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
