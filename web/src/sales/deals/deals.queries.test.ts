// The deal board's SQL against the real native store (store-host): the filters and sums made in
// the database, what a stage change writes, and the multi-row writes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DbOp, DbOps, DbTransport, SqlValue } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { seedRows, type Seed } from '../../test/renderSection';
import { NO_FILTERS, sumsOfGroups, type DealFilters, type DealGroup, type DealMode, type StageRow } from './deals.logic';
import {
  ITEMS_SQL,
  STREAM_SQL,
  bulkDeleteDeals,
  bulkMove,
  changeStage,
  chipCounts,
  columnCountSql,
  columnParams,
  columnSql,
  createProjectFromDeal,
  duplicateDeal,
  groupsQuery,
  importDeals,
  readListedDeals,
  readPosition,
} from './deals.queries';
import { dealFilterSql } from './deals.logic';

/** Records the statements run inside write transactions. */
function recording(inner: DbTransport) {
  const statements: string[] = [];
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'txExecute' && 'sql' in args) statements.push(args.sql);
      return inner.call(op, args);
    },
    onTablesChanged: (handler) => inner.onTablesChanged(handler),
  };
  return { transport, statements };
}

let host: HostTransport;
let db: Database;
let txStatements: string[];
let dbCount = 0;

beforeEach(() => {
  host = startStoreHost();
  const { transport, statements } = recording(host);
  txStatements = statements;
  db = openDatabase(`deals-${++dbCount}.db`, appSchema, { transport });
});

afterEach(async () => {
  await host.close();
});

const NOW = new Date('2025-06-15T12:00:00.000Z');
const daysAgo = (days: number) => new Date(NOW.getTime() - days * 86_400_000).toISOString();

const STAGES: StageRow[] = [
  { id: 's-lead', name: 'Лид', color: '#94a3b8', order: 0, type: 'OPEN', probability: 0.1 },
  { id: 's-talk', name: 'Переговоры', color: '#f59e0b', order: 1, type: 'OPEN', probability: 0.3 },
  { id: 's-won', name: 'Успешно', color: '#22c55e', order: 2, type: 'WON', probability: 1 },
  { id: 's-lost', name: 'Отказ', color: '#ef4444', order: 3, type: 'LOST', probability: 0 },
];

function deal(id: string, fields: Record<string, SqlValue> = {}): Record<string, SqlValue> {
  return { id, title: id, stageId: 's-lead', pipelineId: 'p-main', organizationId: 'org-1', updatedAt: '2025-06-01T00:00:00.000Z', ...fields };
}

const BASE: Seed = {
  Pipeline: [
    { id: 'p-main', name: 'Продажи', isDefault: 1 },
    { id: 'p-other', name: 'Партнёры', isDefault: 0 },
  ],
  Stage: [...STAGES.map((stage) => ({ ...stage, pipelineId: 'p-main' })), { id: 's-other', name: 'Чужая', order: 0, type: 'OPEN', probability: 0.5, pipelineId: 'p-other' }],
  Company: [{ id: 'co-1', name: 'ООО «Ромашка»' }],
};

async function listed(mode: DealMode, filters: Partial<DealFilters> = {}, userId: string | null = 'u-1') {
  return (await readListedDeals(db, mode, { ...NO_FILTERS, ...filters }, userId, NOW)).map((row) => row.id);
}

describe('the listed deals, filtered in SQL', () => {
  beforeEach(async () => {
    await seedRows(db, {
      ...BASE,
      Deal: [
        deal('supply', { title: 'Поставка оборудования', ownerId: 'u-1', stageChangedAt: daysAgo(14), budget: 100_000 }),
        deal('site', { title: 'Сайт', companyId: 'co-1', stageId: 's-talk', stageChangedAt: daysAgo(13.9), expectedCloseAt: '2025-06-15T00:00:00.000Z', budget: 50_000 }),
        deal('late', { title: 'Late', stageId: 's-talk', expectedCloseAt: '2025-06-14T00:00:00.000Z', budget: 2000, budgetCurrency: 'USD', updatedAt: '2025-06-02T00:00:00.000Z' }),
        deal('elsewhere', { title: 'Партнёрка', stageId: 's-other', pipelineId: 'p-other', stageChangedAt: daysAgo(30), budget: 10 }),
        deal('won', { title: 'Выиграна', stageId: 's-won', closedAt: daysAgo(1), wonAt: daysAgo(1), stageChangedAt: daysAgo(1) }),
      ],
    });
  });

  it.each([
    // filters, deals listed in active mode (newest change first)
    [{}, ['late', 'elsewhere', 'site', 'supply']],
    [{ search: 'поставка' }, ['supply']], // Cyrillic case folded in SQL
    [{ search: '  ПОСТАВКА ' }, ['supply']],
    [{ search: 'ромашка' }, ['site']], // the company's name is searched too
    [{ search: 'LATE' }, ['late']],
    [{ search: '*' }, []], // glob characters typed by the user are plain characters
    [{ search: 'ПАРТНЁР' }, ['elsewhere']],
    [{ stuck: true }, ['elsewhere', 'supply']], // 14 days exactly is stuck; a stage of another pipeline counts as open
    [{ overdue: true }, ['late']], // today's close date is not overdue before the UTC end of day
    [{ mine: true }, ['supply']],
    [{ stuck: true, mine: true }, ['supply']],
  ])('%j lists %j', async (filters, ids) => {
    expect((await listed('active', filters)).sort()).toEqual([...ids].sort());
  });

  it('counts the chips over every open deal and sums per stage and currency', async () => {
    const counts = chipCounts(NOW);
    expect(await db.getOptional(counts.sql, counts.params)).toEqual({ stuck: 2, overdue: 1 });

    const { sql, params } = groupsQuery('active', NO_FILTERS, 'u-1', NOW);
    const groups = await db.getAll<DealGroup>(sql, params);
    // The deal of another pipeline counts in the summary, though it has no column.
    // Currencies in the order they first occur: the newest change is in dollars.
    expect(sumsOfGroups(groups)).toEqual({ count: 4, sum: '2\u00a0000 USD · 150\u00a0010 RUB', forecast: '600 USD · 25\u00a0000 RUB' });
    expect(sumsOfGroups(groups.filter((group) => group.stageId === 's-lead'))).toEqual({ count: 1, sum: '100\u00a0000 RUB', forecast: '10\u00a0000 RUB' });
  });

  it('reads a column a window at a time, counts it, and finds where a deal stands in it', async () => {
    const filter = dealFilterSql('active', NO_FILTERS, 'u-1', NOW);
    const params = columnParams('s-talk', filter.params);
    expect(await db.getAll(`${columnSql(filter.where)} LIMIT ? OFFSET ?`, [...params, 1, 1])).toMatchObject([{ id: 'site', companyName: 'ООО «Ромашка»', contactName: '' }]);
    expect(await db.getOptional(columnCountSql(filter.where), params)).toEqual({ n: 2 });
    expect(await readPosition(db, { id: 'site', stageId: 's-talk', updatedAt: '2025-06-01T00:00:00.000Z' }, 'active', NO_FILTERS, 'u-1', NOW)).toBe(1);
  });
});

describe('a stage change', () => {
  const read = (id: string) => db.getOptional<Record<string, SqlValue>>('SELECT stageId, stageChangedAt, wonAt, closedAt, lostReason FROM "Deal" WHERE id = ?', [id]);
  const activity = (id: string) => db.getAll<{ type: string; message: string; authorName: string | null; organizationId: string }>('SELECT type, message, authorName, organizationId FROM "DealActivity" WHERE dealId = ? ORDER BY createdAt, rowid', [id]);

  it('keeps wonAt and closedAt true to the stage type and leaves the loss reason alone', async () => {
    await seedRows(db, { ...BASE, Deal: [deal('d', { stageId: 's-won', wonAt: daysAgo(2), closedAt: daysAgo(2), lostReason: 'Цена' })] });
    const row = { id: 'd', stageId: 's-won', organizationId: 'org-1' };

    expect(await changeStage(db, row, 's-lost', STAGES, 'Анна')).toBe(true);
    const lost = await read('d');
    expect(lost).toMatchObject({ stageId: 's-lost', wonAt: null, lostReason: 'Цена' });
    expect(lost?.closedAt).toBe(lost?.stageChangedAt);
    expect(lost?.closedAt).not.toBe(daysAgo(2));

    expect(await changeStage(db, { ...row, stageId: 's-lost' }, 's-talk', STAGES, null)).toBe(true);
    expect(await read('d')).toMatchObject({ stageId: 's-talk', wonAt: null, closedAt: null, lostReason: 'Цена' });

    expect(await activity('d')).toEqual([
      { type: 'LOST', message: 'Сделка проиграна', authorName: 'Анна', organizationId: 'org-1' },
      { type: 'STAGE_CHANGED', message: '→ Переговоры', authorName: null, organizationId: 'org-1' },
    ]);
  });

  it('writes nothing when the deal is in the target stage already', async () => {
    await seedRows(db, { ...BASE, Deal: [deal('d')] });
    expect(await changeStage(db, { id: 'd', stageId: 's-lead', organizationId: 'org-1' }, 's-lead', STAGES, 'Анна')).toBe(false);
    expect(await activity('d')).toEqual([]);
  });

  it('moves in bulk only the selected deals of the current mode, one after the other', async () => {
    await seedRows(db, { ...BASE, Deal: [deal('a'), deal('b', { stageId: 's-talk' }), deal('closed', { stageId: 's-lost', closedAt: daysAgo(1) })] });
    expect(await bulkMove(db, ['a', 'b', 'closed', 'gone'], 'active', 's-won', STAGES, 'Анна')).toBe(2);
    expect((await read('a'))?.wonAt).toBeTruthy();
    expect((await read('closed'))?.stageId).toBe('s-lost');
    expect((await activity('b')).map((row) => row.type)).toEqual(['WON']);
  });
});

describe('the multi-row writes', () => {
  it('deletes 450 selected deals in one transaction of three statements', async () => {
    const ids = Array.from({ length: 450 }, (_, index) => `d-${index}`);
    await seedRows(db, { Deal: ids.map((id) => deal(id)) });
    txStatements.length = 0;
    expect(await bulkDeleteDeals(db, ids)).toBe(450);
    expect(txStatements.map((sql) => (sql.match(/\?/g) ?? []).length)).toEqual([200, 200, 50]);
    expect(await db.getOptional('SELECT COUNT(*) AS n FROM "Deal"')).toEqual({ n: 0 });
  });

  it('makes one project when asked twice at once, and none for a deal that has one', async () => {
    await seedRows(db, { ...BASE, Deal: [deal('d', { title: 'Сайт', companyId: 'co-1' })] });
    const results = await Promise.all([createProjectFromDeal(db, 'd'), createProjectFromDeal(db, 'd')]);
    expect(results.sort()).toEqual([false, true]);
    expect(await db.getAll('SELECT name, status, progress, budget, budgetCurrency, budgetOriginal, companyId FROM "Project" WHERE dealId = ?', ['d'])).toEqual([
      { name: 'Сайт', status: 'ACTIVE', progress: 0, budget: 0, budgetCurrency: 'RUB', budgetOriginal: 0, companyId: 'co-1' },
    ]);
  });

  it('duplicates a deal with its fields but not its closing, under a title cut to 200 characters', async () => {
    const title = 'Т'.repeat(250);
    await seedRows(db, { ...BASE, Deal: [deal('d', { title, stageId: 's-won', wonAt: daysAgo(1), closedAt: daysAgo(1), lostReason: 'x', budget: 5, customFields: '{"a":1}' })] });
    const copy = await duplicateDeal(db, 'd', 'Анна');
    const row = await db.getOptional<Record<string, SqlValue>>('SELECT title, budget, budgetCurrency, customFields, wonAt, closedAt, lostReason, stageId FROM "Deal" WHERE id = ?', [copy]);
    expect(row).toMatchObject({ budget: 5, budgetCurrency: 'RUB', customFields: '{"a":1}', wonAt: null, closedAt: null, lostReason: null, stageId: 's-won' });
    expect(String(row?.title)).toHaveLength(200);
    expect(await db.getAll('SELECT type, authorName FROM "DealActivity" WHERE dealId = ?', [copy])).toEqual([{ type: 'CREATED', authorName: 'Анна' }]);
    expect(await duplicateDeal(db, 'missing', 'Анна')).toBeNull();
  });

  it('imports into the first stage of the default pipeline, or refuses without one', async () => {
    expect(await importDeals(db, [], 'u-1')).toBe(0);
    await expect(importDeals(db, [{ title: 'A', description: null, comment: null, budget: 1 }], 'u-1')).rejects.toThrow('Нет воронки по умолчанию или пользователя');
    await seedRows(db, BASE);
    expect(await importDeals(db, [{ title: 'A', description: null, comment: null, budget: 1500.5 }], 'u-1')).toBe(1);
    expect(await db.getAll('SELECT title, budget, budgetOriginal, budgetCurrency, stageId, pipelineId, ownerId, organizationId FROM "Deal"')).toEqual([
      { title: 'A', budget: 1500.5, budgetOriginal: 1500.5, budgetCurrency: 'RUB', stageId: 's-lead', pipelineId: 'p-main', ownerId: 'u-1', organizationId: null },
    ]);
  });
});

describe('the panel and the stream', () => {
  it('orders estimate lines by order, a tie broken by name', async () => {
    await seedRows(db, {
      DealItem: [
        { id: 'i2', name: 'Вёрстка', order: 1, dealId: 'd' },
        { id: 'i3', name: 'Аудит', order: 1, dealId: 'd' },
        { id: 'i0', name: 'Дизайн', order: 0, dealId: 'd' },
      ],
    });
    expect((await db.getAll<{ id: string }>(ITEMS_SQL, ['d'])).map((row) => row.id)).toEqual(['i0', 'i3', 'i2']);
  });

  it('lists the latest 100 events, with deleted deals still there', async () => {
    const activity = Array.from({ length: 105 }, (_, index) => ({ id: `a-${index}`, type: 'NOTE', message: `#${index}`, dealId: index === 104 ? 'gone' : 'd', createdAt: `2025-06-01T00:00:${String(index % 60).padStart(2, '0')}.${String(index).padStart(3, '0')}Z` }));
    await seedRows(db, { ...BASE, Deal: [deal('d', { title: 'Живая' })], DealActivity: activity });
    const rows = await db.getAll<{ id: string; dealTitle: string | null; dealFound: string | null }>(STREAM_SQL);
    expect(rows).toHaveLength(100);
    const gone = rows.find((row) => row.id === 'a-104');
    expect(gone).toMatchObject({ dealTitle: null, dealFound: null });
    expect(rows.find((row) => row.id !== 'a-104')).toMatchObject({ dealTitle: 'Живая', dealFound: 'd' });
  });
});
