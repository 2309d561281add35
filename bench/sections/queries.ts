// Node entry: what each section (other than tasks and deals) and each option list of a dialog asks
// the store for on its first render, over the 100,000-row benchmark workspace, through
// store-host: per query the rows, the JSON text of the answer and the time (p50 of 5), per
// section the sums. The page pays for the text again in the bridge (30–40 ms per MB).
import { ANALYTICS_QUERIES } from './sectionQueries';
import { percentile } from '../bridge/common';
import { startBench, type BenchContext } from '../bridge/host';
import { WORKSPACE_ROWS, seedWorkspace } from '../workspace/seed';

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-sections.db');
  try {
    await seedWorkspace(db);
    console.log(`benchmark workspace: ${WORKSPACE_ROWS.toLocaleString('en')} rows`);
    for (const [section, queries] of ANALYTICS_QUERIES()) {
      let chars = 0;
      let ms = 0;
      const parts: string[] = [];
      for (const [name, sql, params] of queries) {
        const times: number[] = [];
        let rows: unknown[] = [];
        for (let round = 0; round < 5; round++) {
          const start = performance.now();
          rows = await db.getAll(sql, params);
          times.push(performance.now() - start);
        }
        const text = JSON.stringify(rows).length;
        const p50 = percentile(times, 50);
        chars += text;
        ms += p50;
        parts.push(`    ${name.padEnd(26)} ${String(rows.length).padStart(6)} rows ${(text / 1e6).toFixed(3).padStart(7)} MB ${p50.toFixed(1).padStart(7)} ms`);
      }
      console.log(`${section.padEnd(30)} ${(chars / 1e6).toFixed(3).padStart(7)} MB ${ms.toFixed(1).padStart(7)} ms in SQLite`);
      console.log(parts.join('\n'));
    }
  } finally {
    await host.close();
  }
}
