// Local write → db.tablesChanged → watched query re-run → new rows in the page, with 10,000 tasks.
// Each round updates one task's title and waits for the watch listener to hear rows holding it.
import { percentile, report, seedTasks } from '../bridge/common';
import type { Database } from '../../web/src/store/database';
import { NO_FILTERS, taskCondition } from '../../web/src/work/tasks.logic';
import { taskPageSql } from '../../web/src/work/tasks.queries';

interface TitledRow {
  id: string;
  title: string | null;
}

async function measure(db: Database, label: string, sql: string, params: (string | number)[], rounds: number): Promise<void> {
  let expected = '';
  let heard: (() => void) | null = null;
  let ready: (() => void) | null = null;
  const firstResult = new Promise<void>((resolve) => (ready = resolve));
  let ids: string[] = [];
  let rowCount = 0;
  const stop = db.watch<TitledRow>(sql, params, (state) => {
    if (state.error) throw state.error;
    if (state.isLoading) return;
    rowCount = state.data.length;
    if (ids.length === 0) ids = state.data.slice(0, rounds).map((row) => row.id);
    ready?.();
    if (heard && state.data.some((row) => row.title === expected)) {
      const done = heard;
      heard = null;
      done();
    }
  });
  await firstResult;

  const times: number[] = [];
  for (let i = 0; i < rounds + 10; i++) {
    expected = `${label} ${i}`;
    const seen = new Promise<void>((resolve) => (heard = resolve));
    const started = performance.now();
    await db.execute('UPDATE "Task" SET title = ?, updatedAt = ? WHERE id = ?', [
      expected,
      new Date().toISOString(),
      ids[i % ids.length],
    ]);
    await seen;
    if (i >= 10) times.push(performance.now() - started); // the first rounds warm up
  }
  stop();
  console.log(`${label}: ${rowCount} rows watched, ${rounds} updates: p50 ${percentile(times, 50).toFixed(2)} ms, ` +
    `p95 ${percentile(times, 95).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms`);
  report(`${label}, p95`, percentile(times, 95), 'ms', 16);
}

/** The figures over any transport: store-host here, the shell's bridge in the window. */
export async function writeLatencyFigures(db: Database): Promise<void> {
  await seedTasks(db);
  await measure(
    db,
    'one project (the task list of a project)',
    'SELECT id, title, status, priority, dueDate, assigneeIds FROM "Task" WHERE projectId = ? ORDER BY dueDate, id',
    ['project-7'],
    100,
  );
  // What the tasks section reads now: the list's window (100 rows, the section's own SQL) of the
  // 10,000, through the local index on (parentId, updatedAt, id).
  const where = taskCondition(NO_FILTERS, '', new Date());
  await measure(db, 'the tasks list window (100 of 10,000, as the section reads it)', taskPageSql(where), [100, 0], 100);
  await measure(
    db,
    'all 10,000 tasks (the whole board)',
    'SELECT id, title, status, priority, dueDate, assigneeIds, projectId FROM "Task" WHERE parentId IS NULL ORDER BY createdAt DESC, id',
    [],
    40,
  );
}
