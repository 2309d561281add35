// Bridge figures through store-host: getAll of 10,000 task rows into page objects, and 1,000
// small calls one after another.
import type { Database } from '../../web/src/store/database';
import { percentile, report, seedTasks } from './common';

/** The figures over any transport: store-host here, the shell's bridge in the window. */
export async function bridgeFigures(db: Database): Promise<void> {
  await seedTasks(db);
  const sql = 'SELECT * FROM "Task"';
  for (let i = 0; i < 5; i++) await db.getAll(sql); // warm caches and the JIT

  const times: number[] = [];
  let rows = 0;
  for (let i = 0; i < 40; i++) {
    const started = performance.now();
    const result = await db.getAll(sql);
    times.push(performance.now() - started);
    rows = result.length;
  }
  console.log(`getAll of ${rows} task rows (19 columns), 40 runs: median ${percentile(times, 50).toFixed(2)} ms, ` +
    `p95 ${percentile(times, 95).toFixed(2)} ms`);
  report('getAll 10k rows, median', percentile(times, 50), 'ms', 20);

  const ids = await db.getAll<{ id: string }>('SELECT id FROM "Task" LIMIT 1000');
  let started = performance.now();
  for (let i = 0; i < 1000; i++) await db.execute('UPDATE "Task" SET title = ? WHERE id = ?', [`Заголовок ${i}`, ids[i].id]);
  const perWrite = (performance.now() - started) / 1000;
  report('1000 small execute calls (UPDATE, own transaction each), per call', perWrite, 'ms', 0.3);

  started = performance.now();
  for (let i = 0; i < 1000; i++) await db.getOptional('SELECT title FROM "Task" WHERE id = ?', [ids[i].id]);
  const perRead = (performance.now() - started) / 1000;
  report('1000 small getOptional calls, per call', perRead, 'ms', 0.3);
}
