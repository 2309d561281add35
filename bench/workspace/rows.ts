// Node entry (bench/bridge/runTs.mjs): the benchmark workspace of seed.ts as rows. It fills a
// scratch store through store-host with `seedWorkspace`, then reads every table back, so that a
// server seeded from these rows holds the same workspace as a store seeded directly.
import { appSchema } from '../../web/src/store/databaseSchema';
import { startBench, type BenchContext } from '../bridge/host';
import { seedWorkspace } from './seed';

export type WorkspaceRows = Record<string, Record<string, unknown>[]>;

export async function main(context: BenchContext & { scale?: number }): Promise<WorkspaceRows> {
  const { host, db } = startBench(context, 'workspace-rows.db');
  try {
    await seedWorkspace(db, context.scale ?? 1);
    const rows: WorkspaceRows = {};
    for (const table of appSchema.tables) {
      const found = await db.getAll<Record<string, unknown>>(`SELECT * FROM "${table.name}" ORDER BY rowid`);
      if (found.length) rows[table.name] = found;
    }
    return rows;
  } finally {
    await host.close();
  }
}
