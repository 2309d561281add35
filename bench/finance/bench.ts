// Node entry: the catalog's, the invoices' and the team's list reads over a large workspace,
// through store-host, each as the windowed list runs it (the COUNT and one page of 50 rows).
import { CATALOG_COUNT_SQL, CATALOG_LIST_SQL, catalogParams } from '../../web/src/clients/catalog/catalog.queries';
import { INVOICE_COUNT_SQL, INVOICE_LIST_SQL, invoiceParams } from '../../web/src/clients/invoices/invoices.queries';
import { MEMBER_COUNT_SQL, MEMBER_LIST_SQL } from '../../web/src/clients/team/team.queries';
import type { Database, SqlValue } from '../../web/src/store/database';
import { startBench, type BenchContext } from '../bridge/host';
import { percentile, report } from '../bridge/common';

const WARMUP = 3;
const ROUNDS = 20;
const PAGE = 50;

/** 10,000 catalog entries, 50,000 estimate lines (one in ten linked), 10,000 invoices with 30,000 lines and 10,000 payments, 500 members, 40,000 deals. */
async function seedWorkspace(db: Database): Promise<void> {
  await db.writeTransaction(async (tx) => {
    const run = (sql: string) => tx.execute(sql);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
      INSERT INTO "ServiceItem"(id, name, sku, unit, price, "createdAt")
      SELECT 'item-' || i, 'Услуга ' || (i * 7919 % 10000), 'SKU-' || i, 'шт', (i % 97) * 500, '2026-01-01T00:00:00.000Z' FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
      INSERT INTO "DealItem"(id, name, quantity, price, "order", "dealId", "serviceItemId")
      SELECT 'di-' || i, 'Строка ' || i, 1, 1000, i % 10, 'deal-' || (i % 40000), CASE WHEN i % 10 = 0 THEN 'item-' || (i % 10000) END FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
      INSERT INTO "Company"(id, name) SELECT 'company-' || i, 'Компания ' || i FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
      INSERT INTO "Invoice"(id, number, status, "issueDate", "dueDate", recurring, "companyId", "createdAt", "updatedAt")
      SELECT 'inv-' || i, printf('СЧ-2026%02d-%04d', 1 + i % 12, i), CASE i % 4 WHEN 0 THEN 'DRAFT' WHEN 1 THEN 'SENT' WHEN 2 THEN 'PARTIALLY_PAID' ELSE 'PAID' END,
             printf('2026-%02d-%02dT21:00:00.000Z', 1 + i % 12, 1 + i % 28), printf('2027-%02d-%02dT21:00:00.000Z', 1 + i % 12, 1 + i % 28),
             0, 'company-' || (1 + i % 500), '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
      INSERT INTO "InvoiceItem"(id, name, quantity, price, "invoiceId") SELECT 'line-' || i, 'Позиция ' || i, 1 + i % 3, 1500, 'inv-' || (1 + i % 10000) FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
      INSERT INTO "InvoicePayment"(id, amount, "paidAt", "invoiceId") SELECT 'pay-' || i, 1000, '2026-06-01T10:00:00.000Z', 'inv-' || (1 + (i * 3) % 10000) FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
      INSERT INTO "User"(id, name, email, role, "isActive", "hourlyRate", "monthlyRevenueGoal")
      SELECT 'user-' || i, 'Сотрудник ' || i, 'user' || i || '@example.ru', 'EXECUTOR', CASE WHEN i % 20 = 0 THEN 0 ELSE 1 END, 1500, 100000 FROM n`);
    await run(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
      INSERT INTO "Deal"(id, title, budget, "ownerId", "wonAt", "createdAt", "updatedAt")
      SELECT 'deal-' || i, 'Сделка ' || i, (i % 97) * 1000, 'user-' || (1 + i % 500),
             CASE WHEN i % 5 = 0 THEN printf('2026-12-%02dT10:00:00.000Z', 1 + i % 14) END, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z' FROM n`);
  });
}

async function time(db: Database, queries: readonly [string, readonly SqlValue[]][]): Promise<number[]> {
  const times: number[] = [];
  for (let round = 0; round < WARMUP + ROUNDS; round++) {
    const start = performance.now();
    // The windowed list starts its COUNT and its page together.
    await Promise.all(queries.map(([sql, params]) => db.getAll(sql, [...params])));
    if (round >= WARMUP) times.push(performance.now() - start);
  }
  return times;
}

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-finance.db');
  try {
    await seedWorkspace(db);
    const monthStart = new Date(2026, 11, 1).toISOString();
    const lists: [string, string, string, SqlValue[]][] = [
      ['catalog', CATALOG_LIST_SQL, CATALOG_COUNT_SQL, catalogParams('')],
      ['catalog, search "Услуга 1"', CATALOG_LIST_SQL, CATALOG_COUNT_SQL, catalogParams('Услуга 1')],
      ['invoices', INVOICE_LIST_SQL, INVOICE_COUNT_SQL, invoiceParams('')],
      ['invoices, search "-0"', INVOICE_LIST_SQL, INVOICE_COUNT_SQL, invoiceParams('-0')],
      ['team', MEMBER_LIST_SQL, MEMBER_COUNT_SQL, [monthStart]],
    ];
    for (const [label, list, count, params] of lists) {
      for (const offset of [0, 5000]) {
        const times = await time(db, [
          [count, params],
          [`${list} LIMIT ? OFFSET ?`, [...params, PAGE, offset]],
        ]);
        console.log(`${label}, page at ${offset}: p50 ${percentile(times, 50).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
        report(`${label}, page at ${offset}, p95`, percentile(times, 95), 'ms', 50);
      }
    }
    console.log('(10,000 catalog entries, 50,000 estimate lines, 10,000 invoices, 30,000 lines, 10,000 payments, 500 members, 40,000 deals; store-host over pipes in Node)');
  } finally {
    await host.close();
  }
}
