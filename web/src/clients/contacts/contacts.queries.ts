// The SQL of the contacts section: the watched queries as hooks, and every write as a function
// of the database. The list is read a window at a time (the windowed list of frame/collection);
// its count, the joined search and the order are SQL's, and only an export or "select all" reads
// the whole filtered list, at the click.

import { bulkDelete } from '../../frame/collection';
import type { SearchedListSource } from '../../frame/collection/searchedList';
import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { contactSearch, type ContactRow, type EditorContact, type NewContact } from './contacts.logic';

/** Bulk statements name at most this many ids each. */
export const CONTACT_BATCH = 200 as const;

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// The id last, so that equal names keep one order between reads of different windows.
const ORDER = 'ORDER BY ct.firstName COLLATE NOCASE ASC, ct.lastName COLLATE NOCASE ASC, ct.id ASC';
const FROM = 'FROM "Contact" ct LEFT JOIN "Company" c ON c.id = ct."companyId"';

/** The number of contacts that pass the search, as the windowed list counts them (`n`). */
export function contactCountSql(search: string) {
  const where = contactSearch(search);
  return { sql: `SELECT COUNT(*) AS n ${FROM} WHERE ${where.sql}`, params: where.params };
}

/** The filtered list in its order; the windowed list adds its LIMIT and OFFSET at the end. */
export function contactListSql(search: string) {
  const where = contactSearch(search);
  return {
    sql: `SELECT ct.id, ct.firstName, ct.lastName, ct.email, ct.phone, ct.position, ct."companyId", c.name AS companyName
      ${FROM} WHERE ${where.sql} ${ORDER}`,
    params: where.params,
  };
}

/** Whether there is any contact at all (the empty state differs from "nothing found"). */
export function useContactTotal(): { total: number; isLoading: boolean } {
  const { data, isLoading } = useQuery<{ n: number }>('SELECT COUNT(*) AS n FROM "Contact"');
  return { total: data[0]?.n ?? 0, isLoading };
}

export function readContacts(db: Database, search: string): Promise<ContactRow[]> {
  const { sql, params } = contactListSql(search);
  return db.getAll<ContactRow>(sql, params);
}

export async function readContactIds(db: Database, search: string): Promise<string[]> {
  const where = contactSearch(search);
  const rows = await db.getAll<{ id: string }>(`SELECT ct.id ${FROM} WHERE ${where.sql}`, where.params);
  return rows.map((row) => row.id);
}

/** The ids of the filtered list, watched only while the header checkbox needs them. */
export function useContactIdsWhen(search: string, needed: boolean): readonly string[] {
  const where = contactSearch(search);
  const { data } = useQuery<{ id: string }>(
    needed ? `SELECT ct.id ${FROM} WHERE ${where.sql}` : 'SELECT id FROM "Contact" WHERE 0',
    needed ? where.params : [],
  );
  return data.map((row) => row.id);
}

/** Where a contact stands in the unfiltered list (0-based), or none when it does not exist. */
export async function contactPosition(db: Database, id: string): Promise<number | null> {
  const row = await db.getOptional<{ position: number }>(
    `SELECT position FROM (SELECT ct.id, ROW_NUMBER() OVER (${ORDER}) - 1 AS position FROM "Contact" ct) WHERE id = ?`,
    [id],
  );
  return row?.position ?? null;
}

/** The list as the section reads it: the searched, windowed list of frame/collection. */
export const CONTACT_LIST: SearchedListSource = {
  list: contactListSql,
  count: contactCountSql,
  useTotal: useContactTotal,
  useIdsWhen: useContactIdsWhen,
  readIds: readContactIds,
  position: contactPosition,
};

// ---- the editor ----------------------------------------------------------------------------------

export const useEditorContact = (id: string) =>
  useQuery<EditorContact>('SELECT id, firstName, lastName, email, phone, position, "companyId" FROM "Contact" WHERE id = ?', [id]);

// ---- the card ------------------------------------------------------------------------------------

export interface RelatedLead {
  id: string;
  name: string | null;
  email: string | null;
  status: string | null;
}

export const useContactLeads = (contactId: string) =>
  useQuery<RelatedLead>('SELECT id, name, email, status FROM "Lead" WHERE "contactId" = ? ORDER BY createdAt DESC', [contactId]);

// ---- writes --------------------------------------------------------------------------------------

/** The editor's values: `firstName` not empty, the rest trimmed or NULL, the company chosen or NULL. */
export interface ContactValues extends NewContact {
  companyId: string | null;
}

export async function insertContact(db: Database, values: ContactValues): Promise<string> {
  const id = newId();
  const at = now();
  await db.execute(
    'INSERT INTO "Contact" (id, firstName, lastName, email, phone, position, companyId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [id, values.firstName, values.lastName, values.email, values.phone, values.position, values.companyId, at, at],
  );
  return id;
}

export async function updateContact(db: Database, id: string, values: ContactValues): Promise<void> {
  await db.execute(
    'UPDATE "Contact" SET firstName = ?, lastName = ?, email = ?, phone = ?, position = ?, companyId = ?, updatedAt = ? WHERE id = ?',
    [values.firstName, values.lastName, values.email, values.phone, values.position, values.companyId, now(), id],
  );
}

export async function deleteContact(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "Contact" WHERE id = ?', [id]);
}

/** Every id in one write transaction, 200 ids a statement; returns how many ids were named. */
export function bulkDeleteContacts(db: Database, ids: readonly string[]): Promise<number> {
  return bulkDelete(db, 'Contact', ids, CONTACT_BATCH);
}

/** Inserts every contact, with no company and no workspace, in one write transaction. */
export async function importContacts(db: Database, contacts: readonly NewContact[]): Promise<number> {
  if (contacts.length === 0) return 0;
  const at = now();
  await db.writeTransaction(async (tx) => {
    for (const contact of contacts) {
      await tx.execute(
        'INSERT INTO "Contact" (id, firstName, lastName, email, phone, position, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [newId(), contact.firstName, contact.lastName, contact.email, contact.phone, contact.position, at, at],
      );
    }
  });
  return contacts.length;
}
