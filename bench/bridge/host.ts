// Node only: a store-host and a database with the app schema over it.
import { join } from 'node:path';

import { startStoreHost, type HostTransport } from '../../web/src/bridge/dbHostTransport';
import { openDatabase, type Database, type FrameScheduler } from '../../web/src/store/database';
import { appSchema } from '../../web/src/store/databaseSchema';

export interface BenchContext {
  repo: string;
  buildDir: string;
}

export interface Bench {
  host: HostTransport;
  db: Database;
}

export function startBench(context: BenchContext, name: string, schedule?: FrameScheduler): Bench {
  const host = startStoreHost(join(context.buildDir, 'bin', 'store-host'));
  return { host, db: openDatabase(name, appSchema, { transport: host, schedule }) };
}
