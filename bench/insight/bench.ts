// Node entry: the dashboard's and the analytics' queries over a 100,000-row workspace, through
// store-host, each as the page runs it (getAll of the same SQL and parameters).
import * as analytics from '../../web/src/clients/analytics/analytics.queries';
import { periodStart } from '../../web/src/clients/analytics/analytics.logic';
import * as dashboard from '../../web/src/clients/dashboard/dashboard.queries';
import { referenceInstants } from '../../web/src/clients/dashboard/dashboard.logic';
import type { Database, SqlValue } from '../../web/src/store/database';
import { startBench, type BenchContext } from '../bridge/host';
import { percentile, report, seedTasks } from '../bridge/common';

const WARMUP = 3;
const ROUNDS = 20;

/** 40,000 deals over one pipeline's six stages in four currencies, 20,000 leads, 10,000 time entries. */
async function seedWorkspace(db: Database): Promise<void> {
  await seedTasks(db, 30_000);
  await db.writeTransaction(async (tx) => {
    await tx.execute(`INSERT INTO "Pipeline"(id, name, isDefault, "order") VALUES ('p1', 'Основная', 1, 0)`);
    for (let stage = 0; stage < 6; stage++) {
      await tx.execute(`INSERT INTO "Stage"(id, name, "order", "pipelineId", probability) VALUES (?, ?, ?, 'p1', ?)`, [
        `s${stage}`,
        `Стадия ${stage}`,
        stage,
        stage / 5,
      ]);
    }
    await tx.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
       INSERT INTO "Deal"(id, title, budget, "budgetCurrency", "stageId", "pipelineId", "ownerId", "companyId",
                          "createdAt", "updatedAt", "stageChangedAt", "expectedCloseAt", "wonAt", "closedAt", "lostReason")
       SELECT 'deal-' || i, 'Сделка ' || i, (i % 97) * 1000, CASE i % 4 WHEN 0 THEN 'RUB' WHEN 1 THEN 'USD' WHEN 2 THEN 'EUR' ELSE 'RUB' END,
              's' || (i % 6), 'p1', 'user-' || (i % 7), 'company-' || (i % 500),
              printf('2026-%02d-%02dT10:00:00.000Z', 1 + i % 12, 1 + i % 28), printf('2026-%02d-%02dT11:00:00.000Z', 1 + i % 12, 1 + i % 28),
              printf('2026-%02d-%02dT12:00:00.000Z', 1 + i % 12, 1 + i % 28), printf('2026-%02d-%02dT00:00:00.000Z', 1 + i % 12, 1 + i % 28),
              CASE WHEN i % 10 = 0 THEN printf('2026-%02d-%02dT15:00:00.000Z', 1 + i % 12, 1 + i % 28) END,
              CASE WHEN i % 10 IN (0, 1) THEN printf('2026-%02d-%02dT15:00:00.000Z', 1 + i % 12, 1 + i % 28) END,
              CASE WHEN i % 10 = 1 THEN 'Причина ' || (i % 9) END
       FROM n`,
    );
    await tx.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
       INSERT INTO "Lead"(id, name, email, source, status, "createdAt", "updatedAt")
       SELECT 'lead-' || i, 'Лид ' || i, 'lead' || i || '@example.ru',
              CASE i % 5 WHEN 0 THEN 'WEBSITE' WHEN 1 THEN 'EMAIL' WHEN 2 THEN 'PHONE' WHEN 3 THEN 'ADS' ELSE 'OTHER' END,
              CASE i % 4 WHEN 0 THEN 'NEW' WHEN 1 THEN 'QUALIFIED' WHEN 2 THEN 'CONVERTED' ELSE 'REJECTED' END,
              printf('2026-%02d-%02dT10:00:00.000Z', 1 + i % 12, 1 + i % 28), printf('2026-%02d-%02dT10:00:00.000Z', 1 + i % 12, 1 + i % 28)
       FROM n`,
    );
    await tx.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
       INSERT INTO "TimeLog"(id, "taskId", "durationSeconds", "createdAt")
       SELECT 'log-' || i, printf('00000000-0000-4000-8000-%012d', 1 + i % 30000), 900 + i % 7200, '2026-02-01T10:00:00.000Z'
       FROM n`,
    );
  });
}

async function time(db: Database, queries: readonly [string, readonly SqlValue[]][], rounds = ROUNDS, warmup = WARMUP): Promise<number[]> {
  const times: number[] = [];
  for (let round = 0; round < warmup + rounds; round++) {
    const start = performance.now();
    // The page starts every watched query of the view at once; the store answers them in turn.
    await Promise.all(queries.map(([sql, params]) => db.getAll(sql, [...params])));
    if (round >= warmup) times.push(performance.now() - start);
  }
  return times;
}

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-insight.db');
  try {
    await seedWorkspace(db);
    const now = new Date('2026-12-15T10:00:00.000Z');
    const at = referenceInstants(now);
    const user = 'user-1';
    const dashboardQueries: [string, SqlValue[]][] = [
      [dashboard.OPEN_DEALS_SQL, []],
      [dashboard.MY_REVENUE_SQL, [user, at.monthStart]],
      [dashboard.GOAL_SQL, [user]],
      [dashboard.OPEN_DEAL_SUMS_SQL, []],
      [dashboard.OPEN_TASKS_SQL, []],
      [dashboard.NEW_LEADS_SQL, []],
      [dashboard.WON_THIS_MONTH_SQL, [at.monthStart]],
      [dashboard.FORECAST_SQL, []],
      [dashboard.DUE_TASKS_SQL, [at.tomorrowStart]],
      [dashboard.CLOSING_SOON_SQL, [at.weekAhead]],
      [dashboard.STALE_DEALS_SQL, [at.weekAgo]],
      [dashboard.RECENT_DEALS_SQL, []],
      [dashboard.NEWEST_LEADS_SQL, []],
    ];
    const start = periodStart('year', now);
    const analyticsQueries: [string, SqlValue[]][] = [
      [analytics.FUNNEL_PIPELINE_SQL, []],
      [analytics.FUNNEL_SQL, ['p1']],
      [analytics.CONVERSION_SQL, [start]],
      [analytics.WON_SUMS_SQL, [start]],
      [analytics.AVERAGE_CYCLE_SQL, [start]],
      [analytics.LOSS_REASONS_SQL, [start]],
      [analytics.REVENUE_BY_MONTH_SQL, []],
      [analytics.LEADS_BY_SOURCE_SQL, [start]],
      [analytics.TIME_BY_PROJECT_SQL, []],
    ];
    const views = [
      ['dashboard, all 13 queries', dashboardQueries],
      ['analytics, all 9 queries', analyticsQueries],
    ] as const;
    const withLocal: number[] = [];
    for (const [label, queries] of views) {
      const times = await time(db, queries);
      withLocal.push(percentile(times, 50));
      console.log(`${label}: p50 ${percentile(times, 50).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
      report(`${label}, p95`, percentile(times, 95), 'ms', 150);
    }
    // The slowest single queries, to see where the time goes.
    const single: [string, number][] = [];
    for (const [sql, params] of [...dashboardQueries, ...analyticsQueries]) {
      single.push([sql.replace(/\s+/g, ' ').slice(0, 70), percentile(await time(db, [[sql, params]]), 50)]);
    }
    single.sort((a, b) => b[1] - a[1]);
    for (const [sql, ms] of single.slice(0, 5)) console.log(`  ${ms.toFixed(1)} ms  ${sql}…`);

    // The same views and queries without the store's local indexes (dropped in this bench's file
    // only), alternating with and without so that the machine's load falls on both alike.
    const local = await db.getAll<{ name: string; sql: string }>(`SELECT name, sql FROM sqlite_master WHERE type = 'index' AND name LIKE 'velmora_local_%'`);
    const all = [...dashboardQueries, ...analyticsQueries];
    const perQuery = all.map(() => ({ with: [] as number[], without: [] as number[] }));
    const perView = views.map(() => ({ with: [] as number[], without: [] as number[] }));
    for (let pass = 0; pass < 4; pass++) {
      for (const indexed of [true, false]) {
        if (!indexed) for (const { name } of local) await db.execute(`DROP INDEX "${name}"`);
        for (const [index, [, queries]] of views.entries()) perView[index][indexed ? 'with' : 'without'].push(...(await time(db, queries, 3, 1)));
        for (const [index, query] of all.entries()) perQuery[index][indexed ? 'with' : 'without'].push(...(await time(db, [query], 2, 1)));
        if (!indexed) for (const { sql } of local) await db.execute(sql);
      }
    }
    for (const [index, [label]] of views.entries()) {
      const [withIt, without] = [percentile(perView[index].with, 50), percentile(perView[index].without, 50)];
      console.log(`${label}: p50 ${withIt.toFixed(1)} ms with the ${local.length} local indexes, ${without.toFixed(1)} ms without (${(without / withIt).toFixed(2)}×)`);
    }
    const changed = all
      .map(([sql], index) => ({ sql: sql.replace(/\s+/g, ' ').slice(0, 60), with: percentile(perQuery[index].with, 50), without: percentile(perQuery[index].without, 50) }))
      .sort((a, b) => b.without / b.with - a.without / a.with);
    for (const query of changed) console.log(`  ${query.with.toFixed(1)} ms with, ${query.without.toFixed(1)} ms without  ${query.sql}…`);
    console.log('(100,000 rows: 30,000 tasks, 40,000 deals, 20,000 leads, 10,000 time entries; store-host over pipes in Node)');
  } finally {
    await host.close();
  }
}
