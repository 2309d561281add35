// The contacts section's SQL against the real native store (store-host): the joined search, the
// list's order and company column, the import and the editor's writes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { importedContacts, listName, type ContactRow } from './contacts.logic';
import { bulkDeleteContacts, contactCountSql, contactListSql, contactPosition, importContacts, insertContact, readContactIds, readContacts, updateContact } from './contacts.queries';

let host: HostTransport;
let db: Database;

beforeAll(async () => {
  host = startStoreHost();
  db = openDatabase('contacts.db', appSchema, { transport: host });
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Company" (id, name) VALUES (?, ?)', ['c-1', 'Кедр']);
    await tx.execute('INSERT INTO "Company" (id, name) VALUES (?, ?)', ['c-2', 'Berry Soft']);
    const contact = (id: string, firstName: string | null, lastName: string | null, email: string | null, phone: string | null, position: string | null, companyId: string | null) =>
      tx.execute('INSERT INTO "Contact" (id, firstName, lastName, email, phone, position, companyId) VALUES (?, ?, ?, ?, ?, ?, ?)', [
        id,
        firstName,
        lastName,
        email,
        phone,
        position,
        companyId,
      ]);
    await contact('k-1', 'Иван', 'Петров', 'ivan@kedr.ru', '+7 900 111-22-33', 'Директор', 'c-1');
    await contact('k-2', 'Анна', null, null, null, 'Бухгалтер', 'c-2');
    await contact('k-3', '', 'Сидорова', 'sid@mail.ru', null, null, null);
    await contact('k-4', 'Борис', 'Иванов', null, '8 800', null, 'c-gone');
    await contact('k-5', 'анна', 'Белова', 'anna@berry.io', null, null, null);
  });
});

afterAll(async () => host.close());

const found = async (search: string) => {
  const { sql, params } = contactListSql(search);
  return (await db.getAll<ContactRow>(sql, params)).map((row) => row.id);
};

describe('the joined search', () => {
  it.each<[string, string, string[]]>([
    ['the empty text finds everyone, in name order', '   ', ['k-3', 'k-2', 'k-4', 'k-1', 'k-5']],
    ['first and last name read as one text', 'Иван Петров', ['k-1']],
    ['last name, e-mail and position run on', 'Петров ivan@kedr.ru +7 900 111-22-33 Директор', ['k-1']],
    ['a name found in another field too', 'Иван', ['k-4', 'k-1']],
    ['by the company name', 'Кедр', ['k-1']],
    ['Latin case folds', 'BERRY', ['k-2', 'k-5']],
    ['empty parts are skipped, not joined as double blanks', 'Сидорова sid@', ['k-3']],
    ['a part the list does not join does not match', 'Анна  Бухгалтер', []],
    ['a deleted company adds nothing', 'c-gone', []],
    ['the phone', '8 800', ['k-4']],
  ])('%s', async (_case, search, ids) => {
    expect(await found(search)).toEqual(ids);
  });

  it('counts what it finds, in SQL', async () => {
    const { sql, params } = contactCountSql('анна');
    const folds = (await db.getOptional<{ m: number }>('SELECT ? LIKE ? AS m', ['Анна', '%анна%']))?.m === 1;
    expect((await db.getOptional<{ n: number }>(sql, params))?.n).toBe(folds ? 2 : 1);
  });
});

describe('the list', () => {
  it('shows the company name, none for a company that is gone, and "—" for a contact without a name', async () => {
    const rows = await readContacts(db, '');
    const byId = Object.fromEntries(rows.map((row) => [row.id, row]));
    expect([byId['k-1'].companyName, byId['k-4'].companyName, byId['k-4'].companyId]).toEqual(['Кедр', null, 'c-gone']);
    expect(rows.map(listName)).toEqual(['Сидорова', 'Анна', 'Борис Иванов', 'Иван Петров', 'анна Белова']);
    expect(listName({ firstName: null, lastName: '' })).toBe('—');
    expect(await contactPosition(db, 'k-1')).toBe(3);
  });
});

describe('writes', () => {
  it('the section import keeps rows with a name or an e-mail and links them to no company', async () => {
    const imported = await importContacts(
      db,
      importedContacts([
        { firstName: 'Олег', lastName: '', email: '', phone: '', position: '' },
        { firstName: '', lastName: 'Почта', email: 'only@mail.ru', phone: '', position: '' },
        { firstName: '', lastName: 'Никто', email: '', phone: '123', position: '' },
      ]),
    );
    expect(imported).toBe(2);
    const rows = await db.getAll<Record<string, unknown>>(
      'SELECT firstName, lastName, companyId, organizationId, createdAt, updatedAt FROM "Contact" WHERE id NOT LIKE ? ORDER BY lastName',
      ['k-%'],
    );
    expect(rows.map(({ createdAt: _c, updatedAt: _u, ...rest }) => rest)).toEqual([
      { firstName: 'Олег', lastName: null, companyId: null, organizationId: null },
      { firstName: '—', lastName: 'Почта', companyId: null, organizationId: null },
    ]);
    expect(new Set(rows.flatMap((row) => [row.createdAt, row.updatedAt])).size).toBe(1);
    await bulkDeleteContacts(
      db,
      (await readContactIds(db, '')).filter((id) => !id.startsWith('k-')),
    );
    expect(await found('Олег')).toEqual([]);
  });

  it('the editor creates without a company unless one is chosen, and keeps a company that is gone', async () => {
    const values = { firstName: 'Вера', lastName: null, email: null, phone: null, position: null, companyId: null };
    const id = await insertContact(db, values);
    expect(await db.getOptional('SELECT firstName, companyId, organizationId FROM "Contact" WHERE id = ?', [id])).toEqual({
      firstName: 'Вера',
      companyId: null,
      organizationId: null,
    });
    await updateContact(db, 'k-4', { firstName: 'Борис', lastName: 'Иванов', email: null, phone: '8 800', position: 'Снабжение', companyId: 'c-gone' });
    expect(await db.getOptional('SELECT position, companyId FROM "Contact" WHERE id = ?', ['k-4'])).toEqual({ position: 'Снабжение', companyId: 'c-gone' });
    await db.execute('DELETE FROM "Contact" WHERE id = ?', [id]);
  });
});
