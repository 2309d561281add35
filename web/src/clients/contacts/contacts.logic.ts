// The contacts section's pure parts: names, the CSV rules, and the search condition the list's
// SQL is built from.

import type { CsvColumn, CsvField } from '../../lib/csv';

export type ContactRow = {
  id: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
  phone: string | null;
  position: string | null;
  companyId: string | null;
  companyName: string | null;
};

/** The contact as the editor reads it. */
export interface EditorContact {
  id: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
  phone: string | null;
  position: string | null;
  companyId: string | null;
}

/** One contact ready for INSERT: `firstName` never empty, the rest trimmed or NULL. */
export interface NewContact {
  firstName: string;
  lastName: string | null;
  email: string | null;
  phone: string | null;
  position: string | null;
}

/** A text trimmed, or NULL when nothing is left: optional fields never store an empty string. */
export function trimOrNull(value: string | null | undefined): string | null {
  const trimmed = (value ?? '').trim();
  return trimmed === '' ? null : trimmed;
}

/** First and last name joined by a blank, empty parts skipped ("" when both are empty). */
export function fullName(firstName: string | null | undefined, lastName: string | null | undefined): string {
  return [firstName, lastName].filter((part): part is string => typeof part === 'string' && part !== '').join(' ');
}

/** The name as the list shows it: "—" when there is none. */
export function listName(contact: Pick<ContactRow, 'firstName' | 'lastName'>): string {
  return fullName(contact.firstName, contact.lastName) || '—';
}

export const CONTACT_FIELDS: readonly CsvField[] = [
  { key: 'firstName', label: 'Имя' },
  { key: 'lastName', label: 'Фамилия' },
  { key: 'email', label: 'Email' },
  { key: 'phone', label: 'Телефон' },
  { key: 'position', label: 'Должность' },
];

/** The section's export adds the company; a company card's export does not. */
export const CONTACT_EXPORT_COLUMNS: readonly CsvColumn[] = [...CONTACT_FIELDS, { key: 'companyName', label: 'Компания' }];

/**
 * The rows of a contact import worth keeping: those with a first name or an e-mail. A row with
 * only an e-mail is stored under the first name "—", since a contact never has an empty one.
 */
export function importedContacts(records: readonly Record<string, string>[]): NewContact[] {
  const kept: NewContact[] = [];
  for (const record of records) {
    const firstName = trimOrNull(record.firstName);
    const email = trimOrNull(record.email);
    if (firstName === null && email === null) continue;
    kept.push({
      firstName: firstName ?? '—',
      lastName: trimOrNull(record.lastName),
      email,
      phone: trimOrNull(record.phone),
      position: trimOrNull(record.position),
    });
  }
  return kept;
}

/**
 * The LIKE pattern for "contains this text". Only when the text holds a wildcard of LIKE ("%" or
 * "_") or the escape character does the pattern need an ESCAPE clause; the plain form is kept
 * otherwise, so a case-folding `like` registered by the store (two arguments) applies.
 */
export interface ContainsPattern {
  pattern: string;
  escaped: boolean;
}

export function containsPattern(text: string): ContainsPattern {
  if (!/[%_\\]/.test(text)) return { pattern: `%${text}%`, escaped: false };
  return { pattern: `%${text.replace(/[%_\\]/g, (character) => `\\${character}`)}%`, escaped: true };
}

/** `expression LIKE ?` with the escape clause the pattern needs. */
export function likeClause(expression: string, pattern: ContainsPattern): string {
  return pattern.escaped ? `${expression} LIKE ? ESCAPE '\\'` : `${expression} LIKE ?`;
}

/** A WHERE condition with its parameters; the empty condition is written as "1". */
export interface Condition {
  sql: string;
  params: string[];
}

// The joined text of a contact: its parts that are not empty, one blank between them. Built as
// " part" for every present part, then the first blank cut off, so that a search for "Иван
// Петров" finds the first and last name together, as the whole text is searched at once.
const JOINED_CONTACT = `substr(
  COALESCE(' ' || NULLIF(ct.firstName, ''), '') || COALESCE(' ' || NULLIF(ct.lastName, ''), '') ||
  COALESCE(' ' || NULLIF(ct.email, ''), '') || COALESCE(' ' || NULLIF(ct.phone, ''), '') ||
  COALESCE(' ' || NULLIF(ct.position, ''), '') || COALESCE(' ' || NULLIF(c.name, ''), ''), 2)`;

/**
 * The contact search over `"Contact" ct LEFT JOIN "Company" c`: the trimmed text is looked for
 * in the joined text. Case is left to LIKE, which folds it (the pattern is not lower-cased here:
 * lower-casing cannot help a LIKE that folds, and would hurt one that does not).
 */
export function contactSearch(search: string): Condition {
  const text = search.trim();
  if (text === '') return { sql: '1', params: [] };
  const pattern = containsPattern(text);
  return { sql: likeClause(JOINED_CONTACT, pattern), params: [pattern.pattern] };
}
