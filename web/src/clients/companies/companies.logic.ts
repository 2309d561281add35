// The companies section's pure parts: the CSV rules, the website link, the labels of the card and
// the search condition the list's SQL is built from.

import type { CsvColumn, CsvField } from '../../lib/csv';
import { containsPattern, likeClause, trimOrNull, type Condition } from '../contacts';

export type CompanyRow = {
  id: string;
  name: string | null;
  industry: string | null;
  phone: string | null;
  website: string | null;
  address: string | null;
  organizationId: string | null;
  contacts: number;
};

/** The company as the editor reads it. */
export interface EditorCompany {
  id: string;
  name: string | null;
  industry: string | null;
  website: string | null;
  phone: string | null;
  address: string | null;
}

/** One company ready for INSERT: a name that is not empty, the rest trimmed or NULL. */
export interface NewCompany {
  name: string;
  industry: string | null;
  phone: string | null;
  website: string | null;
  address: string | null;
}

export const COMPANY_FIELDS: readonly CsvField[] = [
  { key: 'name', label: 'Название' },
  { key: 'industry', label: 'Отрасль' },
  { key: 'phone', label: 'Телефон' },
  { key: 'website', label: 'Сайт' },
  { key: 'address', label: 'Адрес' },
];

export const COMPANY_EXPORT_COLUMNS: readonly CsvColumn[] = [...COMPANY_FIELDS, { key: 'contacts', label: 'Контактов' }];

/** The rows of a company import worth keeping: those with a name; the other fields trimmed or NULL. */
export function importedCompanies(records: readonly Record<string, string>[]): NewCompany[] {
  const kept: NewCompany[] = [];
  for (const record of records) {
    const name = trimOrNull(record.name);
    if (name === null) continue;
    kept.push({
      name,
      industry: trimOrNull(record.industry),
      phone: trimOrNull(record.phone),
      website: trimOrNull(record.website),
      address: trimOrNull(record.address),
    });
  }
  return kept;
}

/**
 * The address a stored website links to: kept as it is when it starts with "http://" or
 * "https://" written in lower case, otherwise with "https://" in front.
 */
export function websiteHref(website: string): string {
  return website.startsWith('http://') || website.startsWith('https://') ? website : `https://${website}`;
}

/** The company search over `"Company"`: the trimmed text in the name or the industry. */
export function companySearch(search: string): Condition {
  const text = search.trim();
  if (text === '') return { sql: '1', params: [] };
  const pattern = containsPattern(text);
  return { sql: `(${likeClause('name', pattern)} OR ${likeClause('industry', pattern)})`, params: [pattern.pattern, pattern.pattern] };
}

/** "{progress}%" for a progress above 0, nothing otherwise. */
export function progressText(progress: number | null): string | null {
  return typeof progress === 'number' && progress > 0 ? `${progress}%` : null;
}
