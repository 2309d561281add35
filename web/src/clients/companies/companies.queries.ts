// The SQL of the companies section: the watched queries as hooks, and every write as a function
// of the database, so the writes can be driven (and tested) without a component around them.
//
// The list is read a window at a time (the rows in view, with LIMIT and OFFSET, by the windowed
// list of frame/collection); its count, the search and the order are SQL's. Only an export or
// "select all" reads the whole filtered list, and then only once, at the click.

import { bulkDelete } from '../../frame/collection';
import type { SearchedListSource } from '../../frame/collection/searchedList';
import { containsLike, type SearchSelectSql } from '../../frame/collection/SearchSelect';
import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import type { NewContact } from '../contacts';
import { companySearch, type CompanyRow, type EditorCompany, type NewCompany } from './companies.logic';

/** Bulk statements name at most this many ids each. */
export const COMPANY_BATCH = 200 as const;

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// The list's order, with the id after the name so that equal names keep one order between reads
// of different windows.
const ORDER = 'ORDER BY name COLLATE NOCASE ASC, id ASC';

// ---- the list ------------------------------------------------------------------------------------

/** The number of companies that pass the search, as the windowed list counts them (`n`). */
export function companyCountSql(search: string) {
  const where = companySearch(search);
  return { sql: `SELECT COUNT(*) AS n FROM "Company" WHERE ${where.sql}`, params: where.params };
}

/**
 * The filtered list in its order, each company with its number of contacts (counted by the
 * index on `Contact.companyId`). The windowed list adds its LIMIT and OFFSET at the end.
 */
export function companyListSql(search: string) {
  const where = companySearch(search);
  return {
    sql: `SELECT id, name, industry, phone, website, address, organizationId,
        (SELECT COUNT(*) FROM "Contact" k WHERE k."companyId" = "Company".id) AS contacts
      FROM "Company" WHERE ${where.sql} ${ORDER}`,
    params: where.params,
  };
}

/** Whether there is any company at all (the empty state differs from "nothing found"). */
export function useCompanyTotal(): { total: number; isLoading: boolean } {
  const { data, isLoading } = useQuery<{ n: number }>('SELECT COUNT(*) AS n FROM "Company"');
  return { total: data[0]?.n ?? 0, isLoading };
}

/** The filtered list whole, for an export. */
export function readCompanies(db: Database, search: string): Promise<CompanyRow[]> {
  const { sql, params } = companyListSql(search);
  return db.getAll<CompanyRow>(sql, params);
}

/** The ids of the filtered list, for "select all". */
export async function readCompanyIds(db: Database, search: string): Promise<string[]> {
  const where = companySearch(search);
  const rows = await db.getAll<{ id: string }>(`SELECT id FROM "Company" WHERE ${where.sql}`, where.params);
  return rows.map((row) => row.id);
}

/**
 * The ids of the filtered list, watched only while `needed` (the selection is at least as large
 * as the filtered list): the header checkbox needs them to tell whether every one is selected.
 */
export function useCompanyIdsWhen(search: string, needed: boolean): readonly string[] {
  const where = companySearch(search);
  const { data } = useQuery<{ id: string }>(
    needed ? `SELECT id FROM "Company" WHERE ${where.sql}` : 'SELECT id FROM "Company" WHERE 0',
    needed ? where.params : [],
  );
  return data.map((row) => row.id);
}

/** Where a company stands in the unfiltered list (0-based), or none when it does not exist. */
export async function companyPosition(db: Database, id: string): Promise<number | null> {
  const row = await db.getOptional<{ position: number }>(
    `SELECT position FROM (SELECT id, ROW_NUMBER() OVER (${ORDER}) - 1 AS position FROM "Company") WHERE id = ?`,
    [id],
  );
  return row?.position ?? null;
}

/** The list as the section reads it: the searched, windowed list of frame/collection. */
export const COMPANY_LIST: SearchedListSource = {
  list: companyListSql,
  count: companyCountSql,
  useTotal: useCompanyTotal,
  useIdsWhen: useCompanyIdsWhen,
  readIds: readCompanyIds,
  position: companyPosition,
};

// ---- the company select of other editors ----------------------------------------------------------

/** The companies whose name holds the typed text, in the list's order (a search select adds the LIMIT). */
export function companyOptions(text: string): SearchSelectSql {
  return {
    sql: `SELECT id AS value, name AS label FROM "Company" WHERE ? = '' OR name LIKE ? ESCAPE '\\' ${ORDER}`,
    params: [text, containsLike(text)],
  };
}

export const COMPANY_LABEL_SQL = 'SELECT name AS label FROM "Company" WHERE id = ?';

// ---- the editor ----------------------------------------------------------------------------------

export const EDITOR_COMPANY_SQL = 'SELECT id, name, industry, website, phone, address FROM "Company" WHERE id = ?';
export const useEditorCompany = (id: string) => useQuery<EditorCompany>(EDITOR_COMPANY_SQL, [id]);

// ---- the card ------------------------------------------------------------------------------------

export type CardContact = {
  id: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
  phone: string | null;
  position: string | null;
};

export interface RelatedProject {
  id: string;
  name: string | null;
  status: string | null;
  progress: number | null;
}

export const useCompanyContacts = (companyId: string) =>
  useQuery<CardContact>(
    'SELECT id, firstName, lastName, email, phone, position FROM "Contact" WHERE "companyId" = ? ORDER BY firstName COLLATE NOCASE ASC',
    [companyId],
  );

export const useCompanyProjects = (companyId: string) =>
  useQuery<RelatedProject>('SELECT id, name, status, progress FROM "Project" WHERE "companyId" = ? ORDER BY "createdAt" DESC', [companyId]);

// ---- writes --------------------------------------------------------------------------------------

export async function insertCompany(db: Database, name: string): Promise<string> {
  const id = newId();
  const at = now();
  await db.execute('INSERT INTO "Company" (id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)', [id, name, at, at]);
  return id;
}

export async function updateCompany(db: Database, id: string, values: NewCompany): Promise<void> {
  await db.execute('UPDATE "Company" SET name = ?, industry = ?, website = ?, phone = ?, address = ?, updatedAt = ? WHERE id = ?', [
    values.name,
    values.industry,
    values.website,
    values.phone,
    values.address,
    now(),
    id,
  ]);
}

export async function deleteCompany(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "Company" WHERE id = ?', [id]);
}

/** Every id in one write transaction, 200 ids a statement; returns how many ids were named. */
export function bulkDeleteCompanies(db: Database, ids: readonly string[]): Promise<number> {
  return bulkDelete(db, 'Company', ids, COMPANY_BATCH);
}

/** Inserts every company in one write transaction with one shared timestamp; returns the count. */
export async function importCompanies(db: Database, companies: readonly NewCompany[]): Promise<number> {
  if (companies.length === 0) return 0;
  const at = now();
  await db.writeTransaction(async (tx) => {
    for (const company of companies) {
      await tx.execute(
        'INSERT INTO "Company" (id, name, industry, phone, website, address, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
        [newId(), company.name, company.industry, company.phone, company.website, company.address, at, at],
      );
    }
  });
  return companies.length;
}

/** The company a card belongs to: contacts made on it take its id and its workspace. */
export interface CardCompany {
  id: string;
  organizationId: string | null;
}

export async function quickAddContact(db: Database, company: CardCompany, firstName: string, email: string | null): Promise<void> {
  const at = now();
  await db.execute(
    'INSERT INTO "Contact" (id, firstName, email, organizationId, companyId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [newId(), firstName, email, company.organizationId, company.id, at, at],
  );
}

/** Inserts every contact into the card's company in one write transaction; returns the count. */
export async function importCompanyContacts(db: Database, company: CardCompany, contacts: readonly NewContact[]): Promise<number> {
  if (contacts.length === 0) return 0;
  const at = now();
  await db.writeTransaction(async (tx) => {
    for (const contact of contacts) {
      await tx.execute(
        'INSERT INTO "Contact" (id, firstName, lastName, email, phone, position, organizationId, companyId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [newId(), contact.firstName, contact.lastName, contact.email, contact.phone, contact.position, company.organizationId, company.id, at, at],
      );
    }
  });
  return contacts.length;
}

export async function deleteContact(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "Contact" WHERE id = ?', [id]);
}
