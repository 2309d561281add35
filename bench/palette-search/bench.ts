// Node entry: the palette's seven record searches per keystroke over the 100,000-row benchmark
// workspace, through store-host, each as the palette runs them: through the store's search index
// where it answers the pattern, and — in the same run, keystroke by keystroke — as LIKE scans
// alone (the searches before the index), for comparison. Before that, how long the first open of a
// 100,000-row file without the index takes (the index is built then) against an open with it.
// Last, the Cyrillic check: a lower-case query finds what the capitalised one finds.
import { copyFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { companiesSearch } from '../../web/src/clients/companies/section.queries';
import { contactsSearch } from '../../web/src/clients/contacts/section.queries';
import { invoicesSearch } from '../../web/src/clients/invoices/section.queries';
import { searchPattern, searchStatement } from '../../web/src/frame/palette/palette.logic';
import type { SectionSearch } from '../../web/src/frame/section';
import { dealsSearch } from '../../web/src/sales/deals/section.queries';
import { leadsSearch } from '../../web/src/sales/leads/section.queries';
import { projectsSearch } from '../../web/src/work/projects/section.queries';
import { tasksSearch } from '../../web/src/work/tasks/section.queries';
import { openDatabase, type Database } from '../../web/src/store/database';
import { appSchema } from '../../web/src/store/databaseSchema';
import { percentile, report } from '../bridge/common';
import { startBench, type Bench, type BenchContext } from '../bridge/host';
import { WORKSPACE_ROWS, WORKSPACE_SHAPE, seedWorkspace } from '../workspace/seed';

const SEARCHES: readonly [string, SectionSearch][] = [
  ['deals', dealsSearch],
  ['leads', leadsSearch],
  ['projects', projectsSearch],
  ['companies', companiesSearch],
  ['contacts', contactsSearch],
  ['tasks', tasksSearch],
  ['invoices', invoicesSearch],
];

// What people type: names in lower case, a company word, an invoice number, a task verb, and a
// word that finds nothing (the worst case: every table is read to its end).
const TYPED = ['иван', 'петров', 'альфа', 'сч-2026-00', 'подгот', 'щъ'];
const ROUNDS = 5;

type Statement = (search: SectionSearch, pattern: string) => { sql: string; params: string[] };
/** As the palette runs them: through the index when it answers the pattern. */
const asPalette: Statement = searchStatement;
/** LIKE alone, as every search ran before the index. */
const likeOnly: Statement = (search, pattern) => searchStatement({ ...search, indexed: undefined }, pattern);

async function keystroke(db: Database, pattern: string, statement: Statement): Promise<number> {
  const start = performance.now();
  // The palette watches the seven searches together; the store answers them in turn.
  await Promise.all(
    SEARCHES.map(([, search]) => {
      const { sql, params } = statement(search, pattern);
      return db.getAll(sql, params);
    }),
  );
  return performance.now() - start;
}

const SEARCH_OBJECTS = `SELECT type, name FROM sqlite_master WHERE name LIKE 'velmora\\_search\\_%' ESCAPE '\\'
  AND (type IN ('trigger', 'index') OR sql LIKE 'CREATE VIRTUAL TABLE%') AND sql IS NOT NULL ORDER BY type = 'table'`;

/** Opens `name` in a store and waits for its first answer: the open, with whatever it builds. */
async function timedOpen(context: BenchContext, copyFrom: string, name: string): Promise<{ bench: Bench; ms: number }> {
  const bench = startBench(context, `${name}-warm.db`);
  await bench.db.getAll('SELECT 1'); // the process is up and one database is open
  // The file and its write-ahead log, still unmerged (nothing writes to it meanwhile).
  copyFileSync(copyFrom, join(bench.host.dataDir, name));
  if (existsSync(`${copyFrom}-wal`)) copyFileSync(`${copyFrom}-wal`, join(bench.host.dataDir, `${name}-wal`));
  const start = performance.now();
  const db = openDatabase(name, appSchema, { transport: bench.host });
  const [{ n }] = await db.getAll<{ n: number }>('SELECT count(*) AS n FROM "Contact"');
  if (n !== WORKSPACE_SHAPE.Contact) throw new Error(`the copied file holds ${n} contacts`);
  return { bench: { host: bench.host, db }, ms: performance.now() - start };
}

const ms = (t: number) => `${t.toFixed(1)} ms`;

export async function main(context: BenchContext): Promise<void> {
  // A file as an older build left it: the workspace written with no search index in it.
  const first = startBench(context, 'bench-palette.db');
  let opened: Bench | undefined;
  let again: Bench | undefined;
  try {
    for (const { type, name } of await first.db.getAll<{ type: string; name: string }>(SEARCH_OBJECTS))
      await first.db.execute(`DROP ${type === 'trigger' ? 'TRIGGER' : type === 'index' ? 'INDEX' : 'TABLE'} "${name}"`);
    let start = performance.now();
    await seedWorkspace(first.db);
    const plainSeed = performance.now() - start;
    const plainFile = join(first.host.dataDir, 'bench-palette.db');

    // First open by this build: the seven indexes are made and filled from 100,000 rows.
    const built = await timedOpen(context, plainFile, 'bench-palette.db');
    opened = built.bench;
    const db = opened.db;
    const reopened = await timedOpen(context, join(opened.host.dataDir, 'bench-palette.db'), 'bench-palette.db');
    again = reopened.bench;
    start = performance.now();
    await seedWorkspace(openDatabase('bench-palette-seeded.db', appSchema, { transport: again.host }));
    const indexedSeed = performance.now() - start;
    console.log(`benchmark workspace: ${WORKSPACE_ROWS.toLocaleString('en')} rows written in ${(plainSeed / 1000).toFixed(1)} s without the search index, ${(indexedSeed / 1000).toFixed(1)} s with it`);
    console.log(`first open of the ${WORKSPACE_ROWS.toLocaleString('en')}-row file without the index (it is built): ${ms(built.ms)}; an open with the index in place: ${ms(reopened.ms)}`);

    // Each keystroke of each word from the second character on (shorter queries search nothing).
    const patterns = TYPED.flatMap((word) => Array.from({ length: word.length - 1 }, (_, index) => searchPattern(word.slice(0, index + 2))!));
    for (const pattern of patterns) {
      await keystroke(db, pattern, likeOnly); // warm-up
      await keystroke(db, pattern, asPalette);
    }
    const times = { like: [] as number[], index: [] as number[], pairs: [] as number[], longer: [] as number[] };
    for (let round = 0; round < ROUNDS; round++) {
      for (const pattern of patterns) {
        times.like.push(await keystroke(db, pattern, likeOnly));
        const t = await keystroke(db, pattern, asPalette);
        times.index.push(t);
        (pattern.length === 4 ? times.pairs : times.longer).push(t); // "%" + two characters + "%"
      }
    }
    // Each search alone, one after the other.
    const single = async (statement: Statement) => {
      const lines: string[] = [];
      for (const [name, search] of SEARCHES) {
        const one: number[] = [];
        for (const pattern of patterns) {
          const { sql, params } = statement(search, pattern);
          const begin = performance.now();
          await db.getAll(sql, params);
          one.push(performance.now() - begin);
        }
        lines.push(`${name} ${percentile(one, 50).toFixed(1)} ms`);
      }
      return lines.join(', ');
    };
    const singleLike = await single(likeOnly);
    const singleIndex = await single(asPalette);
    const figures = (t: number[]) => `p50 ${ms(percentile(t, 50))}, p95 ${ms(percentile(t, 95))}, max ${ms(Math.max(...t))}`;
    console.log(`seven searches per keystroke, ${times.index.length} keystrokes each way, interleaved:`);
    console.log(`  LIKE scans alone (before the index): ${figures(times.like)}`);
    console.log(`  as the palette runs them (index):    ${figures(times.index)}`);
    console.log(`    of which two-character keystrokes (${times.pairs.length}): ${figures(times.pairs)}; longer (${times.longer.length}): ${figures(times.longer)}`);
    report('palette search per keystroke (store-host, no page), p95', percentile(times.index, 95), 'ms', 16);
    console.log(`  single searches, p50, LIKE alone: ${singleLike}`);
    console.log(`  single searches, p50, as the palette runs them: ${singleIndex}`);

    // Cyrillic case: "%иван%" must find every contact "%Иван%" finds (SQLite's own LIKE finds none).
    const count = async (pattern: string) =>
      (await db.getAll<{ n: number }>(`SELECT COUNT(*) AS n FROM "Contact" WHERE "firstName" LIKE ?`, [pattern]))[0].n;
    const [lower, capital, upper] = [await count('%иван%'), await count('%Иван%'), await count('%ИВАН%')];
    console.log(
      `Cyrillic case: "%иван%" finds ${lower} contacts, "%Иван%" ${capital}, "%ИВАН%" ${upper} — ${lower === capital && capital === upper && lower > 0 ? 'folds' : 'DOES NOT FOLD'}`,
    );
    console.log(`(${WORKSPACE_ROWS.toLocaleString('en')}-row workspace from bench/workspace; store-host over pipes in Node, no bridge, no page)`);
  } finally {
    await first.host.close();
    await opened?.host.close();
    await again?.host.close();
  }
}
