// One local database file per workspace, one database object per file, and which of them this
// page has connected to sync. Objects are never closed: switching back to a workspace reuses its
// object and file, with the data already there.

import { readJsonPref, writePref } from '../lib/prefs';
import { createConnector } from './connector';
import { openDatabase, type Database } from './database';
import { appSchema } from './databaseSchema';

export const DEFAULT_DATABASE_FILE = 'velmora-crm.db';
export const DATABASE_FILES_KEY = 'velmora.dbfiles';

// The names this registry gives out. A stored name of any other shape (an edited or damaged map)
// is not handed to the database layer, which would take it as a path.
const FILE_NAME_PATTERN = /^velmora-crm(-[A-Za-z0-9-]{0,40}(-[0-9]+)?)?\.db$/;

type FileMap = Record<string, string>;

function readFileMap(): FileMap {
  const stored = readJsonPref(DATABASE_FILES_KEY);
  const map: FileMap = {};
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return map;
  for (const [workspace, file] of Object.entries(stored)) {
    if (typeof file === 'string' && FILE_NAME_PATTERN.test(file)) map[workspace] = file;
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
export function databaseFileFor(workspaceId: string | null | undefined): string {
  if (!workspaceId) return DEFAULT_DATABASE_FILE;
  const map = readFileMap();
  if (Object.hasOwn(map, workspaceId)) return map[workspaceId];

  const taken = new Set(Object.values(map));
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

/** The database object of a workspace, opened on first use and kept for the life of the page. */
export function databaseFor(workspaceId: string | null | undefined): Database {
  const file = databaseFileFor(workspaceId);
  let database = databases.get(file);
  if (!database) {
    database = openDatabase(file, appSchema);
    databases.set(file, database);
  }
  return database;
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
