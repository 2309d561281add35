// Node entry: the palette's seven record searches per keystroke over the 100,000-row benchmark
// workspace, through store-host, each as the palette runs them (the sections' own SQL, the
// pattern of `searchPattern` in every "?"). Then the Cyrillic check: a lower-case query finds
// what the capitalised one finds.
import { companiesSearch } from '../../web/src/clients/companies/section.queries';
import { contactsSearch } from '../../web/src/clients/contacts/section.queries';
import { invoicesSearch } from '../../web/src/clients/invoices/section.queries';
import { searchPattern } from '../../web/src/frame/palette/palette.logic';
import type { SectionSearch } from '../../web/src/frame/section';
import { dealsSearch } from '../../web/src/sales/deals/section.queries';
import { leadsSearch } from '../../web/src/sales/leads/section.queries';
import { projectsSearch } from '../../web/src/work/projects/section.queries';
import { tasksSearch } from '../../web/src/work/tasks/section.queries';
import type { Database } from '../../web/src/store/database';
import { percentile, report } from '../bridge/common';
import { startBench, type BenchContext } from '../bridge/host';
import { WORKSPACE_ROWS, seedWorkspace } from '../workspace/seed';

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

const params = (search: SectionSearch, pattern: string) => Array.from({ length: search.sql.split('?').length - 1 }, () => pattern);

async function keystroke(db: Database, pattern: string): Promise<number> {
  const start = performance.now();
  // The palette watches the seven searches together; the store answers them in turn.
  await Promise.all(SEARCHES.map(([, search]) => db.getAll(search.sql, params(search, pattern))));
  return performance.now() - start;
}

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-palette.db');
  try {
    const seeded = performance.now();
    await seedWorkspace(db);
    console.log(`benchmark workspace: ${WORKSPACE_ROWS.toLocaleString('en')} rows written in ${((performance.now() - seeded) / 1000).toFixed(1)} s`);
    // Each keystroke of each word from the second character on (shorter queries search nothing).
    const patterns = TYPED.flatMap((word) => Array.from({ length: word.length - 1 }, (_, index) => searchPattern(word.slice(0, index + 2))));
    for (const pattern of patterns) await keystroke(db, pattern); // warm-up
    const times: number[] = [];
    const bySearch = new Map<string, number[]>();
    for (let round = 0; round < ROUNDS; round++) {
      for (const pattern of patterns) times.push(await keystroke(db, pattern));
    }
    for (const [name, search] of SEARCHES) {
      const one: number[] = [];
      for (const pattern of patterns) {
        const start = performance.now();
        await db.getAll(search.sql, params(search, pattern));
        one.push(performance.now() - start);
      }
      bySearch.set(name, one);
    }
    console.log(`seven searches per keystroke, ${times.length} keystrokes: p50 ${percentile(times, 50).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
    report('palette search per keystroke (store-host, no page), p95', percentile(times, 95), 'ms', 16);
    console.log(`  single searches, p50: ${[...bySearch].map(([name, t]) => `${name} ${percentile(t, 50).toFixed(1)} ms`).join(', ')}`);

    // Cyrillic case: "%иван%" must find every contact "%Иван%" finds (SQLite's own LIKE finds none).
    const count = async (pattern: string) =>
      (await db.getAll<{ n: number }>(`SELECT COUNT(*) AS n FROM "Contact" WHERE "firstName" LIKE ?`, [pattern]))[0].n;
    const [lower, capital, upper] = [await count('%иван%'), await count('%Иван%'), await count('%ИВАН%')];
    console.log(
      `Cyrillic case: "%иван%" finds ${lower} contacts, "%Иван%" ${capital}, "%ИВАН%" ${upper} — ${lower === capital && capital === upper && lower > 0 ? 'folds' : 'DOES NOT FOLD'}`,
    );
    console.log(`(${WORKSPACE_ROWS.toLocaleString('en')}-row workspace from bench/workspace; store-host over pipes in Node, no bridge, no page)`);
  } finally {
    await host.close();
  }
}
