// The catalog's pure parts: how the editor's fields become a stored entry, and the texts that
// depend on the list's state.

import { decimalOr } from '../../lib/numbers';

/** One catalog entry as the list shows it, with the number of estimate lines linked to it. */
export interface CatalogRow {
  id: string;
  name: string | null;
  sku: string | null;
  unit: string | null;
  price: number | null;
  usedInDeals: number;
}

/** The editor's fields, as typed. */
export interface CatalogFields {
  name: string;
  sku: string;
  unit: string;
  price: string;
}

/** An entry ready to be written. */
export interface CatalogValues {
  name: string;
  sku: string | null;
  unit: string | null;
  price: number;
}

/** A number field's text as a number: the number typed, else `fallback` (empty or not a number). */
export function numberOr(text: string, fallback: number): number {
  return decimalOr(text, fallback);
}

/** The trimmed text, or NULL when nothing is left. */
export function trimmedOrNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  return trimmed === '' ? null : trimmed;
}

/** The fields as stored values, or null when the entry cannot be saved (no name). */
export function catalogValues(fields: CatalogFields): CatalogValues | null {
  const name = fields.name.trim();
  if (name === '') return null;
  return { name, sku: trimmedOrNull(fields.sku), unit: trimmedOrNull(fields.unit), price: numberOr(fields.price, 0) };
}

/** The fields of a stored entry; a new entry starts empty with the price "0". */
export function catalogFields(row: Pick<CatalogRow, 'name' | 'sku' | 'unit' | 'price'> | null): CatalogFields {
  if (!row) return { name: '', sku: '', unit: '', price: '0' };
  return { name: row.name ?? '', sku: row.sku ?? '', unit: row.unit ?? '', price: String(row.price ?? 0) };
}

/** The confirm text of a delete: an entry used in estimates warns that the lines lose their link. */
export function deleteDescription(usedInDeals: number): string {
  return usedInDeals > 0
    ? 'Позиция используется в сметах: сами строки смет останутся, потеряется только ссылка на каталог.'
    : 'Действие необратимо.';
}
