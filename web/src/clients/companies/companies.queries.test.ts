// The companies section's SQL against the real native store (store-host): the windowed list,
// its search and counts, the imports and the bulk delete.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { importedContacts } from '../contacts';
import { importedCompanies } from './companies.logic';
import {
  bulkDeleteCompanies,
  companyCountSql,
  companyListSql,
  companyPosition,
  deleteCompany,
  importCompanies,
  importCompanyContacts,
  readCompanies,
  readCompanyIds,
} from './companies.queries';

/** Records the statements run inside write transactions; `failDeleteAt` fails the n-th DELETE. */
let failDeleteAt = 0;
function recording(inner: DbTransport) {
  const statements: string[] = [];
  let deletes = 0;
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'txExecute' && 'sql' in args) {
        statements.push(args.sql);
        if (args.sql.startsWith('DELETE') && ++deletes === failDeleteAt) return Promise.reject(new Error('disk I/O error'));
      }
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
  failDeleteAt = 0;
  host = startStoreHost();
  const { transport, statements } = recording(host);
  txStatements = statements;
  db = openDatabase(`companies-${++dbCount}.db`, appSchema, { transport });
});

afterEach(async () => {
  await host.close();
});

async function seedCompanies(rows: [id: string, name: string | null, industry?: string | null][]) {
  await db.writeTransaction(async (tx) => {
    for (const [id, name, industry = null] of rows) {
      await tx.execute('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [id, name, industry]);
    }
  });
}

const listIds = async (search: string) => {
  const { sql, params } = companyListSql(search);
  return (await db.getAll<{ id: string }>(sql, params)).map((row) => row.id);
};
const counts = async (search: string) => {
  const { sql, params } = companyCountSql(search);
  const shown = (await db.getOptional<{ n: number }>(sql, params))?.n;
  const total = (await db.getOptional<{ n: number }>('SELECT COUNT(*) AS n FROM "Company"'))?.n;
  return { total, shown };
};

describe('the company list', () => {
  it('orders by name without regard to ASCII case, searches name and industry, and counts in SQL', async () => {
    await seedCompanies([
      ['c-1', 'бета', 'IT'],
      ['c-2', 'Альфа', 'Веб-студия'],
      ['c-3', 'gamma', null],
      ['c-4', 'Delta', 'Строительство'],
      ['c-5', 'альфа-2', 'it-аутсорс'],
    ]);
    expect(await listIds('')).toEqual(['c-4', 'c-3', 'c-2', 'c-5', 'c-1']);
    expect(await listIds('  it ')).toEqual(['c-5', 'c-1']); // trimmed; ASCII case folds; industry too
    expect(await listIds('студ')).toEqual(['c-2']);
    expect(await listIds('DEL')).toEqual(['c-4']);
    expect(await counts('it')).toEqual({ total: 5, shown: 2 });
    expect(await counts('')).toEqual({ total: 5, shown: 5 });
  });

  it('Cyrillic case is left to the store: the search finds what LIKE itself folds, and never less', async () => {
    await seedCompanies([
      ['c-1', 'Альфа', null],
      ['c-2', 'АЛЬФА-ТРЕЙД', null],
    ]);
    const folds = (await db.getOptional<{ m: number }>('SELECT ? LIKE ? AS m', ['Альфа', '%альфа%']))?.m === 1;
    // (NOCASE orders Cyrillic by its bytes: the upper-case name comes first.)
    expect(await listIds('Альфа')).toEqual(folds ? ['c-2', 'c-1'] : ['c-1']);
    expect(await listIds('альфа')).toEqual(folds ? ['c-2', 'c-1'] : []);
    expect(await listIds('ТРЕЙД')).toEqual(['c-2']);
  });

  it('a typed "%" or "_" is searched for literally', async () => {
    await seedCompanies([
      ['c-1', '100% Сервис', null],
      ['c-2', '1000 мелочей', null],
      ['c-3', 'a_b', null],
      ['c-4', 'axb', null],
    ]);
    expect(await listIds('100%')).toEqual(['c-1']);
    expect(await listIds('a_b')).toEqual(['c-3']);
  });

  it('a window is the same rows as the slice of the whole list, with the contact counts of its rows', async () => {
    const seed = Array.from({ length: 130 }, (_, index) => [`c-${index}`, `Компания ${String(index % 40).padStart(2, '0')}`] as [string, string]);
    await seedCompanies(seed);
    await db.writeTransaction(async (tx) => {
      for (const companyId of ['c-7', 'c-7', 'c-47']) await tx.execute('INSERT INTO "Contact" (id, firstName, companyId) VALUES (?, ?, ?)', [crypto.randomUUID(), 'К', companyId]);
    });
    const whole = await readCompanies(db, '');
    for (const [offset, limit] of [
      [0, 50],
      [50, 50],
      [100, 50],
      [120, 40],
    ]) {
      // The windowed list reads exactly this: the statement with LIMIT and OFFSET at its end.
      const { sql, params } = companyListSql('');
      expect(await db.getAll(`${sql} LIMIT ? OFFSET ?`, [...params, limit, offset])).toEqual(whole.slice(offset, offset + limit));
    }
    const contactsOf = Object.fromEntries(whole.map((row) => [row.id, row.contacts]));
    expect([contactsOf['c-7'], contactsOf['c-47'], contactsOf['c-8']]).toEqual([2, 1, 0]);
    // Equal names keep one order (by id), so the windows neither repeat nor skip a row.
    expect(new Set(whole.map((row) => row.id)).size).toBe(130);
    expect(await companyPosition(db, whole[77].id)).toBe(77);
    expect(await companyPosition(db, 'gone')).toBeNull();
  });
});

describe('writes', () => {
  it('an import inserts the kept rows in one transaction with one shared timestamp and no workspace', async () => {
    const imported = await importCompanies(
      db,
      importedCompanies([
        { name: ' Кедр ', industry: '', phone: '+7 900', website: ' kedr.ru ', address: '' },
        { name: '', industry: 'IT', phone: '', website: '', address: '' },
        { name: 'Берёза', industry: 'Лес', phone: '', website: '', address: 'Тверь' },
      ]),
    );
    expect(imported).toBe(2);
    const rows = await db.getAll<Record<string, unknown>>(
      'SELECT name, industry, phone, website, address, organizationId, createdAt, updatedAt FROM "Company" ORDER BY name',
    );
    expect(rows.map(({ createdAt: _c, updatedAt: _u, ...rest }) => rest)).toEqual([
      { name: 'Берёза', industry: 'Лес', phone: null, website: null, address: 'Тверь', organizationId: null },
      { name: 'Кедр', industry: null, phone: '+7 900', website: 'kedr.ru', address: null, organizationId: null },
    ]);
    expect(new Set(rows.flatMap((row) => [row.createdAt, row.updatedAt])).size).toBe(1);
    expect(txStatements.filter((sql) => sql.startsWith('INSERT'))).toHaveLength(2);
    expect(await importCompanies(db, [])).toBe(0);
  });

  it("a card's import puts every contact into that company and its workspace", async () => {
    const company = { id: 'c-1', organizationId: 'org-7' };
    const count = await importCompanyContacts(
      db,
      company,
      importedContacts([
        { firstName: 'Анна', lastName: '', email: '', phone: '', position: '' },
        { firstName: '', lastName: 'Без имени', email: 'x@kedr.ru', phone: '', position: '' },
        { firstName: '', lastName: 'Пропуск', email: '', phone: '+7', position: '' },
      ]),
    );
    expect(count).toBe(2);
    expect(await db.getAll('SELECT firstName, email, companyId, organizationId FROM "Contact" ORDER BY firstName')).toEqual([
      { firstName: 'Анна', email: null, companyId: 'c-1', organizationId: 'org-7' },
      { firstName: '—', email: 'x@kedr.ru', companyId: 'c-1', organizationId: 'org-7' },
    ]);
  });

  it('a bulk delete of 450 companies runs three statements (200, 200, 50) in one transaction', async () => {
    await seedCompanies(Array.from({ length: 460 }, (_, index) => [`c-${index}`, `К ${index}`]));
    const ids = await readCompanyIds(db, '');
    expect(await bulkDeleteCompanies(db, ids.slice(0, 450))).toBe(450);
    const deletes = txStatements.filter((sql) => sql.startsWith('DELETE'));
    expect(deletes.map((sql) => sql.split('?').length - 1)).toEqual([200, 200, 50]);
    expect((await counts('')).total).toBe(10);
  });

  it('a bulk delete that fails part-way deletes nothing', async () => {
    await seedCompanies(Array.from({ length: 250 }, (_, index) => [`c-${index}`, `К ${index}`]));
    failDeleteAt = 2;
    await expect(bulkDeleteCompanies(db, await readCompanyIds(db, ''))).rejects.toThrow();
    expect((await counts('')).total).toBe(250);
  });

  it('deleting a company leaves its contacts with their companyId', async () => {
    await seedCompanies([['c-1', 'Кедр']]);
    await db.execute('INSERT INTO "Contact" (id, firstName, companyId) VALUES (?, ?, ?)', ['k-1', 'Анна', 'c-1']);
    await deleteCompany(db, 'c-1');
    expect(await db.getAll('SELECT id, companyId FROM "Contact"')).toEqual([{ id: 'k-1', companyId: 'c-1' }]);
    expect((await counts('')).total).toBe(0);
  });
});
