// The catalog's SQL. The list is read a window at a time; the search is SQL's LIKE over the name
// and the article, with the text as typed, so "%" and "_" act as wildcards.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import type { CatalogRow, CatalogValues } from './catalog.logic';

const FILTER = `(? = '' OR s.name LIKE '%' || ? || '%' OR IFNULL(s.sku, '') LIKE '%' || ? || '%')`;

/** The search text, once for each "?" of the filter. */
export const catalogParams = (search: string) => [search, search, search];

/**
 * The filtered catalog in name order (the id keeps equal names in one order between windows),
 * each entry with the number of estimate lines linked to it. The inner SELECT orders; the counts
 * are looked up only for the rows of the window the list adds its LIMIT and OFFSET for. `DealItem`
 * has no index on the link, so its linked lines are grouped once per read and looked up by id,
 * rather than scanned once for every entry.
 */
export const CATALOG_LIST_SQL = `WITH used AS MATERIALIZED (
    SELECT "serviceItemId" AS sid, COUNT(*) AS n FROM "DealItem" WHERE "serviceItemId" IS NOT NULL GROUP BY "serviceItemId"
  )
  SELECT p.id, p.name, p.sku, p.unit, p.price, IFNULL((SELECT u.n FROM used u WHERE u.sid = p.id), 0) AS usedInDeals
  FROM (SELECT s.id, s.name, s.sku, s.unit, s.price FROM "ServiceItem" s WHERE ${FILTER} ORDER BY s.name COLLATE NOCASE, s.id) p`;

export const CATALOG_COUNT_SQL = `SELECT COUNT(*) AS n FROM "ServiceItem" s WHERE ${FILTER}`;

export const CATALOG_ENTRY_SQL = 'SELECT id, name, sku, unit, price, 0 AS usedInDeals FROM "ServiceItem" WHERE id = ?';
export const useCatalogEntry = (id: string | null) => useQuery<CatalogRow>(id === null ? 'SELECT 1 WHERE 0' : CATALOG_ENTRY_SQL, id === null ? [] : [id]);

export async function insertCatalogEntry(db: Database, values: CatalogValues): Promise<string> {
  const id = crypto.randomUUID();
  await db.execute('INSERT INTO "ServiceItem" (id, name, sku, unit, price, createdAt) VALUES (?, ?, ?, ?, ?, ?)', [
    id,
    values.name,
    values.sku,
    values.unit,
    values.price,
    new Date().toISOString(),
  ]);
  return id;
}

export async function updateCatalogEntry(db: Database, id: string, values: CatalogValues): Promise<void> {
  await db.execute('UPDATE "ServiceItem" SET name = ?, sku = ?, unit = ?, price = ? WHERE id = ?', [values.name, values.sku, values.unit, values.price, id]);
}

export async function deleteCatalogEntry(db: Database, id: string): Promise<void> {
  await db.execute('DELETE FROM "ServiceItem" WHERE id = ?', [id]);
}
