// Bulk writes over a list of ids: one statement per batch of ids, every batch inside one write
// transaction, so a large selection commits (and uploads) once, and all or nothing is written.

import { chunked } from '../../lib/chunked';
import type { Database, SqlValue } from '../../store/database';

/** How many ids one statement names: 50 where the section says so, else the common 200. */
export type BatchSize = 50 | 200;

// Table and column names go into the statement text (they cannot be parameters); only plain
// identifiers are let through, every value stays a parameter.
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

function identifier(name: string): string {
  if (!IDENTIFIER.test(name)) throw new Error(`not a plain identifier: ${name}`);
  return `"${name}"`;
}

/** "?, ?, ?" for `count` parameters. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(', ');
}

/** Deletes every row whose id is listed; gives the number of ids. */
export async function bulkDelete(db: Database, table: string, ids: readonly string[], batch: BatchSize = 200): Promise<number> {
  const name = identifier(table);
  if (ids.length === 0) return 0;
  await db.writeTransaction(async (tx) => {
    for (const piece of chunked(ids, batch)) {
      await tx.execute(`DELETE FROM ${name} WHERE id IN (${placeholders(piece.length)})`, piece);
    }
  });
  return ids.length;
}

/** Sets the same columns on every listed row; gives the number of ids. */
export async function bulkUpdate(
  db: Database,
  table: string,
  values: Readonly<Record<string, SqlValue>>,
  ids: readonly string[],
  batch: BatchSize = 200,
): Promise<number> {
  const name = identifier(table);
  const columns = Object.keys(values);
  if (columns.length === 0) throw new Error('bulkUpdate needs at least one column');
  const set = columns.map((column) => `${identifier(column)} = ?`).join(', ');
  const params = columns.map((column) => values[column]);
  if (ids.length === 0) return 0;
  await db.writeTransaction(async (tx) => {
    for (const piece of chunked(ids, batch)) {
      await tx.execute(`UPDATE ${name} SET ${set} WHERE id IN (${placeholders(piece.length)})`, [...params, ...piece]);
    }
  });
  return ids.length;
}
