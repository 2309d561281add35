// One local database file per workspace, one database object per file, and which of them this
// page has connected to sync. Objects are never closed: switching back to a workspace reuses its
// object and file, with the data already there.
//
// The map from workspace to file lives in local storage, which can be lost. So each file also
// records its own workspace (velmora_meta "workspace_id", written when a workspace first takes
// it), and a workspace is only given a file that is free or its own: a file of another
// workspace is put back into the map under that workspace and a fresh file is chosen.

import { useEffect, useState } from 'react';
import type { DbTransport } from '../bridge/db';
import { readJsonPref, writePref } from '../lib/prefs';
import { followMemberRow, getUser, subscribeToSession, type MemberFields } from '../session/session';
import { createConnector } from './connector';
import { openDatabase, type Database } from './database';
import { appSchema } from './databaseSchema';
import { DEFAULT_DATABASE_FILE, isDatabaseFileName } from './databaseFiles';
import { rememberStartReads } from './startReads';

export { DEFAULT_DATABASE_FILE };
export const DATABASE_FILES_KEY = 'velmora.dbfiles';

type FileMap = Record<string, string>;

function readFileMap(): FileMap {
  const stored = readJsonPref(DATABASE_FILES_KEY);
  const map: FileMap = {};
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return map;
  for (const [workspace, file] of Object.entries(stored)) {
    if (isDatabaseFileName(file)) map[workspace] = file;
  }
  return map;
}

/** The workspace id as it may appear in a file name: ASCII letters, digits and "-", at most 40. */
function fileNamePart(workspaceId: string): string {
  return workspaceId.replace(/[^A-Za-z0-9-]/g, '').slice(0, 40);
}

/**
 * The database file of a workspace. The first workspace ever opened on the device keeps the
 * default file; each later one gets "velmora-crm-{id}.db". The choice is remembered.
 */
export function databaseFileFor(workspaceId: string | null | undefined, excluded: ReadonlySet<string> = new Set()): string {
  if (!workspaceId) return DEFAULT_DATABASE_FILE;
  const map = readFileMap();
  if (Object.hasOwn(map, workspaceId) && !excluded.has(map[workspaceId])) return map[workspaceId];

  const taken = new Set([...Object.entries(map).filter(([id]) => id !== workspaceId).map(([, f]) => f), ...excluded]);
  let file = DEFAULT_DATABASE_FILE;
  if (taken.has(DEFAULT_DATABASE_FILE)) {
    const base = `velmora-crm-${fileNamePart(workspaceId)}`;
    file = `${base}.db`;
    // Two ids that clean or cut to the same text must not share a file (and so each other's rows).
    for (let n = 2; taken.has(file); n += 1) file = `${base}-${n}.db`;
  }
  map[workspaceId] = file;
  writePref(DATABASE_FILES_KEY, JSON.stringify(map));
  return file;
}

const databases = new Map<string, Database>();
const connected = new WeakSet<Database>();
let transport: DbTransport | undefined;

/** Tests run the registry over store-host; the app over the shell. */
export function setRegistryTransport(next: DbTransport | undefined): void {
  transport = next;
  databases.clear();
}

function databaseOfFile(file: string): Database {
  let database = databases.get(file);
  if (!database) {
    database = openDatabase(file, appSchema, transport ? { transport } : {});
    databases.set(file, database);
  }
  return database;
}

/**
 * The database object of a workspace's file by the map alone, opened on first use and kept for
 * the life of the page. Views get theirs through `workspaceDatabase`, which checks the file.
 */
export function databaseFor(workspaceId: string | null | undefined): Database {
  return databaseOfFile(databaseFileFor(workspaceId));
}

export const WORKSPACE_META_KEY = 'workspace_id';

/**
 * Whose a file is: the workspace it recorded, else (a file from before files recorded it) the
 * workspace of the members it holds, else nobody's.
 */
async function ownerOf(database: Database): Promise<string | null> {
  const recorded = await database.getOptional<{ value: unknown }>('SELECT value FROM velmora_meta WHERE key = ?', [WORKSPACE_META_KEY]);
  if (recorded && typeof recorded.value === 'string' && recorded.value !== '') return recorded.value;
  const member = await database.getOptional<{ organizationId: string }>(
    'SELECT organizationId FROM "User" WHERE organizationId IS NOT NULL AND organizationId <> \'\' LIMIT 1',
  );
  return member?.organizationId ?? null;
}

function rememberFile(workspaceId: string, file: string): void {
  const map = readFileMap();
  for (const [id, mapped] of Object.entries(map)) if (mapped === file && id !== workspaceId) delete map[id];
  map[workspaceId] = file;
  writePref(DATABASE_FILES_KEY, JSON.stringify(map));
}

/**
 * The database of a workspace, once its file is known to be free or the workspace's own. A file
 * that belongs to another workspace goes back into the map under that workspace (the map is
 * rebuilt this way when it was lost), and the next free file is tried.
 */
export async function workspaceDatabase(workspaceId: string | null | undefined): Promise<Database> {
  if (!workspaceId) return databaseFor(null);
  const excluded = new Set<string>();
  for (;;) {
    const file = databaseFileFor(workspaceId, excluded);
    const database = databaseOfFile(file);
    let owner = await ownerOf(database);
    if (owner === null) {
      await database.execute('INSERT INTO velmora_meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING', [
        WORKSPACE_META_KEY,
        workspaceId,
      ]);
      owner = await ownerOf(database);
    }
    if (owner === workspaceId) {
      await database.execute('INSERT INTO velmora_meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING', [
        WORKSPACE_META_KEY,
        workspaceId,
      ]);
      rememberFile(workspaceId, file);
      return database;
    }
    console.warn(`[registry] ${file} belongs to another workspace; choosing another file`);
    if (owner) rememberFile(owner, file);
    excluded.add(file);
  }
}

/**
 * Keeps the session user in step with their own `User` row in this database while signed in
 * (a watched query; it follows a change of the signed-in member). Returns the stop.
 */
export function followSessionUser(database: Database): () => void {
  let watchedId: string | null = null;
  let stopWatch: (() => void) | null = null;
  const rewatch = () => {
    const id = getUser()?.id ?? null;
    if (id === watchedId) return;
    stopWatch?.();
    stopWatch = null;
    watchedId = id;
    if (!id) return;
    stopWatch = database.watch<MemberFields>('SELECT name, email, role FROM "User" WHERE id = ?', [id], (state) => {
      const row = state.data[0];
      if (row) followMemberRow(id, row);
    });
  };
  rewatch();
  const unsubscribe = subscribeToSession(rewatch);
  return () => {
    unsubscribe();
    stopWatch?.();
  };
}

/**
 * The checked database of a workspace for the views: null until the first file is settled
 * (nothing of any file is shown or written before). On a workspace switch the previous database
 * stays until the new one is settled, so the views stay mounted across the switch.
 */
export function useWorkspaceDatabase(workspaceId: string | null): { database: Database | null; error: unknown } {
  const [state, setState] = useState<{ key: string | null; database: Database | null; error: unknown }>({
    key: null,
    database: null,
    error: null,
  });
  useEffect(() => {
    let live = true;
    workspaceDatabase(workspaceId).then(
      (database) => live && setState({ key: workspaceId, database, error: null }),
      (error: unknown) => live && setState({ key: workspaceId, database: null, error }),
    );
    return () => {
      live = false;
    };
  }, [workspaceId]);
  const { database } = state;
  useEffect(() => (database ? followSessionUser(database) : undefined), [database]);
  useEffect(() => (database ? rememberStartReads(database) : undefined), [database]);
  return { database, error: state.key === workspaceId ? state.error : null };
}

/** Connects a database to sync with a new connector, unless this registry already has. */
export async function connectDatabase(database: Database): Promise<void> {
  if (connected.has(database)) return;
  connected.add(database);
  try {
    await database.connect(createConnector());
  } catch (error) {
    // Not connected after all: a later call may try again.
    connected.delete(database);
    throw error;
  }
}

export async function disconnectDatabase(database: Database): Promise<void> {
  if (!connected.has(database)) return;
  connected.delete(database);
  await database.disconnect();
}
