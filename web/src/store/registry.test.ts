// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import type { Database, SyncBinding, SyncConnectorLike, SyncStatus } from './database';
import {
  connectDatabase,
  DATABASE_FILES_KEY,
  databaseFileFor,
  databaseFor,
  disconnectDatabase,
  setRegistryTransport,
  followSessionUser,
  WORKSPACE_META_KEY,
  workspaceDatabase,
} from './registry';
import { clearSession, getUser, setSession } from '../session/session';

const UUID_A = '3f2b9c1e-8d4a-4c7e-9b2f-1a6d5e4c3b2a';
const UUID_B = '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d';
const LONG_DIRTY = 'org_ЖЖ/..//12345678901234567890123456789012345678901234567890';

function storedMap(): unknown {
  const text = localStorage.getItem(DATABASE_FILES_KEY);
  return text === null ? null : JSON.parse(text);
}

describe('databaseFileFor', () => {
  beforeEach(() => localStorage.clear());

  // Each case: what the map holds before, the workspace asked for, the file it gets, the map after.
  it.each<[string, string | null, string | null | undefined, string, unknown]>([
    ['the first workspace on a device gets the default file and the map records it', null, UUID_A, 'velmora-crm.db', { [UUID_A]: 'velmora-crm.db' }],
    ['a second workspace with a UUID id gets a file named by the whole id', JSON.stringify({ [UUID_A]: 'velmora-crm.db' }), UUID_B, `velmora-crm-${UUID_B}.db`, { [UUID_A]: 'velmora-crm.db', [UUID_B]: `velmora-crm-${UUID_B}.db` }],
    ['a long, dirty id is cleaned and cut to 40 characters; the map keeps the full id', JSON.stringify({ [UUID_A]: 'velmora-crm.db' }), LONG_DIRTY, 'velmora-crm-org1234567890123456789012345678901234567.db', { [UUID_A]: 'velmora-crm.db', [LONG_DIRTY]: 'velmora-crm-org1234567890123456789012345678901234567.db' }],
    ['a known workspace keeps its file', JSON.stringify({ [UUID_A]: 'velmora-crm.db', [UUID_B]: `velmora-crm-${UUID_B}.db` }), UUID_B, `velmora-crm-${UUID_B}.db`, { [UUID_A]: 'velmora-crm.db', [UUID_B]: `velmora-crm-${UUID_B}.db` }],
    ['a map that is not JSON counts as empty, so the next workspace gets the default file', '{not json', UUID_B, 'velmora-crm.db', { [UUID_B]: 'velmora-crm.db' }],
    ['a map that is an array counts as empty', JSON.stringify(['velmora-crm.db']), UUID_B, 'velmora-crm.db', { [UUID_B]: 'velmora-crm.db' }],
    ['no workspace gives the default file and leaves the map alone', '{not json', null, 'velmora-crm.db', undefined],
    ['an empty workspace id counts as none', null, '', 'velmora-crm.db', null],
    ['a stored name that is not one of ours is not used', JSON.stringify({ [UUID_A]: 'velmora-crm.db', [UUID_B]: '../../.bashrc' }), UUID_B, `velmora-crm-${UUID_B}.db`, { [UUID_A]: 'velmora-crm.db', [UUID_B]: `velmora-crm-${UUID_B}.db` }],
    ['two ids that clean to the same name do not share a file', JSON.stringify({ a: 'velmora-crm.db', 'org-1': 'velmora-crm-org-1.db' }), 'org/-1', 'velmora-crm-org-1-2.db', { a: 'velmora-crm.db', 'org-1': 'velmora-crm-org-1.db', 'org/-1': 'velmora-crm-org-1-2.db' }],
    ['a workspace named like an object property is still a new workspace', JSON.stringify({ a: 'velmora-crm.db' }), 'constructor', 'velmora-crm-constructor.db', { a: 'velmora-crm.db', constructor: 'velmora-crm-constructor.db' }],
  ])('%s', (_case, before, workspace, file, after) => {
    if (before !== null) localStorage.setItem(DATABASE_FILES_KEY, before);
    expect(databaseFileFor(workspace)).toBe(file);
    if (after === undefined) expect(localStorage.getItem(DATABASE_FILES_KEY)).toBe(before);
    else expect(storedMap()).toEqual(after);
  });

  it('the first workspace keeps the default file across a second one and a return', () => {
    expect([databaseFileFor(UUID_A), databaseFileFor(UUID_B), databaseFileFor(UUID_A)]).toEqual([
      'velmora-crm.db',
      `velmora-crm-${UUID_B}.db`,
      'velmora-crm.db',
    ]);
  });
});

// The sync client is attached to a database by its own module; here a binding that records the
// calls stands in for it, since only the registry's bookkeeping is under test.
function recordingSync() {
  const calls: string[] = [];
  const connectors: SyncConnectorLike[] = [];
  const status: SyncStatus = { connected: false, hasSynced: false, dataFlowStatus: { uploading: false } };
  const binding: SyncBinding = {
    async connect(connector) {
      calls.push('connect');
      connectors.push(connector);
    },
    async disconnect() {
      calls.push('disconnect');
    },
    async disconnectAndClear() {
      calls.push('disconnectAndClear');
    },
    currentStatus: status,
    onStatusChange: () => () => {},
  };
  return { binding, calls, connectors };
}

describe('databaseFor and the connected set', () => {
  // Objects live as long as the page, so every case names workspaces of its own, none of them
  // the first on the device.
  beforeEach(() => localStorage.setItem(DATABASE_FILES_KEY, JSON.stringify({ first: 'velmora-crm.db' })));

  it('gives one object per workspace file, and the same one on the way back', () => {
    const a = databaseFor(UUID_A);
    const b = databaseFor(UUID_B);
    expect(a.name).toBe(`velmora-crm-${UUID_A}.db`);
    expect(b.name).toBe(`velmora-crm-${UUID_B}.db`);
    expect(b).not.toBe(a);
    expect(databaseFor(UUID_A)).toBe(a);
  });

  it('connects an object at most once at a time, with a new connector for every connect', async () => {
    const database = databaseFor('org-connect');
    const sync = recordingSync();
    database.attachSync(sync.binding);

    await connectDatabase(database);
    await connectDatabase(database);
    expect(sync.calls).toEqual(['connect']);

    await disconnectDatabase(database);
    await disconnectDatabase(database);
    expect(sync.calls).toEqual(['connect', 'disconnect']);

    await connectDatabase(database);
    expect(sync.calls).toEqual(['connect', 'disconnect', 'connect']);
    expect(sync.connectors[1]).not.toBe(sync.connectors[0]);
    expect(typeof sync.connectors[1].fetchCredentials).toBe('function');
    await disconnectDatabase(database);
  });

  it('a connect that fails leaves the object free to be connected again', async () => {
    const database = databaseFor('org-failing');
    // No sync client attached: connect fails.
    await expect(connectDatabase(database)).rejects.toThrow();
    const sync = recordingSync();
    database.attachSync(sync.binding);
    await connectDatabase(database);
    expect(sync.calls).toEqual(['connect']);
  });
});

describe('workspaceDatabase: each file records its workspace', () => {
  let host: HostTransport;
  beforeAll(() => {
    host = startStoreHost();
    setRegistryTransport(host);
  });
  afterAll(async () => {
    setRegistryTransport(undefined);
    await host.close();
  });
  beforeEach(() => localStorage.clear());

  const recorded = async (db: Database) =>
    (await db.getOptional<{ value: string }>('SELECT value FROM velmora_meta WHERE key = ?', [WORKSPACE_META_KEY]))?.value;

  it('the map lost while velmora-crm.db holds workspace A: B gets a fresh file and never sees A\'s rows, and the map is rebuilt', async () => {
    const a = await workspaceDatabase('org-a');
    expect(a.name).toBe('velmora-crm.db');
    await a.execute('INSERT INTO "Company" (id, name, organizationId) VALUES (?, ?, ?)', ['c-a', 'Компания A', 'org-a']);
    expect(await recorded(a)).toBe('org-a');

    localStorage.clear(); // local storage writes dropped
    const b = await workspaceDatabase('org-b');
    expect(b.name).toBe('velmora-crm-org-b.db');
    expect(await b.getAll('SELECT id FROM "Company"')).toEqual([]);
    expect(await recorded(b)).toBe('org-b');
    expect(storedMap()).toEqual({ 'org-a': 'velmora-crm.db', 'org-b': 'velmora-crm-org-b.db' });
    // A finds its own file again.
    expect(await workspaceDatabase('org-a')).toBe(a);
  });

  it('a map that points a workspace at another workspace\'s file is corrected', async () => {
    const c = await workspaceDatabase('org-c');
    localStorage.setItem(DATABASE_FILES_KEY, JSON.stringify({ 'org-d': c.name }));
    const d = await workspaceDatabase('org-d');
    expect(d).not.toBe(c);
    expect(await recorded(d)).toBe('org-d');
    expect(storedMap()).toMatchObject({ 'org-c': c.name, 'org-d': d.name });
  });

  it('a file from before files recorded their workspace is known by the members it holds', async () => {
    // A file with synced rows of org-e and no record (written before this check existed).
    localStorage.setItem(DATABASE_FILES_KEY, JSON.stringify({ 'org-e': 'velmora-crm-org-e.db' }));
    const legacy = databaseFor('org-e');
    await legacy.execute('INSERT INTO "User" (id, name, organizationId) VALUES (?, ?, ?)', ['u-e', 'Ева', 'org-e']);
    localStorage.setItem(DATABASE_FILES_KEY, JSON.stringify({ 'org-f': 'velmora-crm-org-e.db' }));
    const f = await workspaceDatabase('org-f');
    expect(f.name).not.toBe('velmora-crm-org-e.db');
    expect(await f.getAll('SELECT id FROM "User"')).toEqual([]);
    expect(await workspaceDatabase('org-e')).toBe(legacy);
    expect(await recorded(legacy)).toBe('org-e');
  });

  it('the session user\'s role, name and e-mail follow their synced User row while signed in', async () => {
    const db = await workspaceDatabase('org-g');
    setSession('token-g', { id: 'u-g', email: 'old@g.example', name: 'Гоша', organizationId: 'org-g', organizationName: 'Г', role: 'MANAGER' });
    await db.execute('INSERT INTO "User" (id, name, email, role, organizationId) VALUES (?, ?, ?, ?, ?), (?, ?, ?, ?, ?)', [
      'u-g', 'Гоша', 'old@g.example', 'MANAGER', 'org-g',
      'u-other', 'Другой', 'other@g.example', 'OWNER', 'org-g',
    ]);
    const stop = followSessionUser(db);
    try {
      // The role taken away on the server arrives as a synced row.
      await db.execute('UPDATE "User" SET role = ?, name = ?, email = ? WHERE id = ?', ['EXECUTOR', 'Георгий', 'new@g.example', 'u-g']);
      await vi.waitFor(() => expect(getUser()).toMatchObject({ role: 'EXECUTOR', name: 'Георгий', email: 'new@g.example', organizationId: 'org-g' }));
      // Empty fields of the row keep what the session has; another member's row changes nothing.
      await db.execute('UPDATE "User" SET role = NULL WHERE id = ?', ['u-g']);
      await db.execute('UPDATE "User" SET role = ? WHERE id = ?', ['ADMIN', 'u-other']);
      // A later change of the name arrives: the two changes before it have been seen by then.
      await db.execute('UPDATE "User" SET name = ? WHERE id = ?', ['Георгий Г.', 'u-g']);
      await vi.waitFor(() => expect(getUser()?.name).toBe('Георгий Г.'));
      expect(getUser()?.role).toBe('EXECUTOR');
    } finally {
      stop();
      clearSession();
    }
  });
});
