// The reads a start asks for first, remembered from the last run. The page's entry opens their
// database file and starts them before the interface's code is loaded, so the store answers them
// while that code is parsed and the first render of the views draws their rows at once (see
// `Database.peek`) instead of an empty frame followed by the rows.
//
// What is remembered is the set of statements the open screen watches once it has been quiet for
// a moment: the next start opens the same screen (the section and its layout are kept), so it
// asks the same. A read nobody asks for again (another day's date, another filter) is dropped
// after its hold, unused.

import type { DbTransport, SqlValue } from '../bridge/db';
import { readJsonPref, removePref, writePref } from '../lib/prefs';
import { openDatabase, type Database, type WatchedRead } from './database';
import { isDatabaseFileName } from './databaseFiles';
import { appSchema } from './databaseSchema';

export const START_READS_KEY = 'velmora.startReads';
/** How long a start's read waits for its view: the interface's code is loaded first. */
export const START_READ_HOLD_MS = 10_000;
/** How long the watched statements must stay the same before they are written down. */
export const START_READS_QUIET_MS = 1000;
const MAX_READS = 24;
const MAX_SQL_LENGTH = 4000;

export interface StartReads {
  file: string;
  reads: WatchedRead[];
}

const isSqlValue = (value: unknown): value is SqlValue => value === null || typeof value === 'string' || typeof value === 'number';

function isRead(value: unknown): value is WatchedRead {
  if (typeof value !== 'object' || value === null) return false;
  const { sql, params } = value as { sql?: unknown; params?: unknown };
  return typeof sql === 'string' && sql.length <= MAX_SQL_LENGTH && Array.isArray(params) && params.every(isSqlValue);
}

/** The reads remembered from the last run, or null when there are none or they do not read right. */
export function rememberedStartReads(): StartReads | null {
  const stored = readJsonPref(START_READS_KEY);
  if (typeof stored !== 'object' || stored === null) return null;
  const { file, reads } = stored as { file?: unknown; reads?: unknown };
  if (!isDatabaseFileName(file) || !Array.isArray(reads) || reads.length === 0) return null;
  return { file, reads: reads.filter(isRead).slice(0, MAX_READS) };
}

/**
 * Opens the database file of the last run and starts its remembered reads; returns that database,
 * or null when nothing is remembered. The views' watches take the reads over as they render.
 */
export function startRememberedReads(transport?: DbTransport): Database | null {
  const remembered = rememberedStartReads();
  if (!remembered) return null;
  const database = openDatabase(remembered.file, appSchema, transport ? { transport } : {});
  for (const { sql, params } of remembered.reads) database.prefetch?.(sql, params, START_READ_HOLD_MS);
  return database;
}

/**
 * Writes down the statements `database`'s watches read each time they have stayed the same for
 * `quietMs`. The returned stop forgets them: the screen that read them is gone (signed out, or
 * another workspace, which writes down its own).
 */
export function rememberStartReads(database: Database, quietMs: number = START_READS_QUIET_MS): () => void {
  const { onWatchesChanged, watchedReads } = database;
  if (!onWatchesChanged || !watchedReads) return () => undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const save = () => {
    const reads = watchedReads.call(database).filter((read) => read.sql.length <= MAX_SQL_LENGTH).slice(0, MAX_READS);
    if (reads.length === 0) removePref(START_READS_KEY);
    else writePref(START_READS_KEY, JSON.stringify({ file: database.name, reads } satisfies StartReads));
  };
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(save, quietMs);
  };
  const stop = onWatchesChanged.call(database, later);
  // The views' first watches may have started before this listens.
  later();
  return () => {
    stop();
    clearTimeout(timer);
    removePref(START_READS_KEY);
  };
}
