// db.execute inside an open writeTransaction: refused at once instead of waiting for itself.
import { afterEach, beforeEach, expect, it } from 'vitest';

import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, TransactionOpenError, type Database } from './database';
import { appSchema } from './databaseSchema';

let host: HostTransport;
let db: Database;

beforeEach(() => {
  host = startStoreHost();
  db = openDatabase('guard.db', appSchema, { transport: host });
});
afterEach(() => host.close());

it('refuses db.execute inside the callback at once, and the transaction still commits its own writes', async () => {
  let refused: unknown;
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c1', 'Альфа']);
    // Without the guard this call waits for the transaction, which waits for it: the test times out.
    refused = await db.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c2', 'Бета']).catch((error: unknown) => error);
  });
  expect(refused).toBeInstanceOf(TransactionOpenError);
  expect((refused as Error).message).toContain('use the tx its callback receives');
  expect(await db.getAll('SELECT id FROM "Company" ORDER BY id')).toEqual([{ id: 'c1' }]);
});

it('accepts db.execute again once the transaction has committed or rolled back', async () => {
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Company"(id) VALUES (?)', ['c1']);
  });
  await db.execute('INSERT INTO "Company"(id) VALUES (?)', ['c2']);
  await expect(
    db.writeTransaction(async () => {
      throw new Error('import failed');
    }),
  ).rejects.toThrow('import failed');
  await db.execute('INSERT INTO "Company"(id) VALUES (?)', ['c3']);
  expect(await db.getAll('SELECT id FROM "Company" ORDER BY id')).toEqual([{ id: 'c1' }, { id: 'c2' }, { id: 'c3' }]);
});

it('lets reads through while a transaction is open', async () => {
  await db.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c1', 'Альфа']);
  const seen = await db.writeTransaction(async (tx) => {
    await tx.execute('UPDATE "Company" SET name = ? WHERE id = ?', ['Альфа-2', 'c1']);
    return db.getAll<{ name: string }>('SELECT name FROM "Company"');
  });
  expect(seen).toEqual([{ name: 'Альфа' }]);
});
