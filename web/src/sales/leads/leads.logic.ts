// The leads section's pure parts: the list's filters as SQL, the duplicate check's keys and
// lines, the CSV rules, and what conversion derives from a lead.

import { labelOf, LEAD_STATUSES } from '../../lib/labels';

export const ALL = 'ALL';

export interface LeadRow {
  id: string;
  name: string | null;
  email: string | null;
  phone: string | null;
  source: string | null;
  status: string | null;
  message: string | null;
  score: number | null;
  campaign: string | null;
  convertedDealId: string | null;
  contactName: string | null;
}

export interface LeadFilters {
  search: string;
  /** ALL or a status code. */
  status: string;
  /** ALL or a campaign. */
  campaign: string;
}

/** A LIKE pattern that finds `text` as it is: "%" and "_" typed by the user are not wildcards here. */
export function containsPattern(text: string): string {
  return `%${escapeLike(text)}%`;
}

/** The text with LIKE's wildcards and the escape character escaped (ESCAPE '\\'). */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (character) => `\\${character}`);
}

/**
 * The WHERE clause and parameters of the listed leads. The search is the trimmed text contained in
 * the name, e-mail or phone without regard to case (the store's LIKE folds Cyrillic too).
 */
export function leadFilterSql(filters: LeadFilters): { where: string; params: string[] } {
  const conditions: string[] = [];
  const params: string[] = [];
  if (filters.status !== ALL) {
    conditions.push('l.status = ?');
    params.push(filters.status);
  }
  if (filters.campaign !== ALL) {
    conditions.push('l.campaign = ?');
    params.push(filters.campaign);
  }
  const search = filters.search.trim();
  if (search !== '') {
    const pattern = containsPattern(search);
    conditions.push(`(l.name LIKE ? ESCAPE '\\' OR l.email LIKE ? ESCAPE '\\' OR l.phone LIKE ? ESCAPE '\\')`);
    params.push(pattern, pattern, pattern);
  }
  return { where: conditions.length ? `WHERE ${conditions.join(' AND ')}` : '', params };
}

/** The row's title: name, else e-mail, else phone, else "Без имени". */
export function leadTitle(lead: Pick<LeadRow, 'name' | 'email' | 'phone'>): string {
  return lead.name || lead.email || lead.phone || 'Без имени';
}

/** The line under the title: e-mail, phone and the source code as stored, the present ones. */
export function leadDetails(lead: Pick<LeadRow, 'email' | 'phone' | 'source'>): string {
  return [lead.email, lead.phone, lead.source].filter((part) => part !== null && part !== '').join(' · ');
}

export const leadStatusLabel = (status: string | null) => labelOf(LEAD_STATUSES, status);

// ---- duplicate check -----------------------------------------------------------------------------

export const DUPLICATE_PAUSE_MS = 350;

export interface DuplicateKeys {
  email: string | null;
  /** The last ten digits, only when the text has at least ten. */
  phone: string | null;
}

export function duplicateKeys(email: string, phone: string): DuplicateKeys {
  const emailKey = email.trim().toLowerCase();
  const digits = phone.replace(/\D/g, '');
  return { email: emailKey === '' ? null : emailKey, phone: digits.length >= 10 ? digits.slice(-10) : null };
}

/** The condition and parameters of a duplicate read over a table's `email` and `phone`; null without keys. */
export function duplicateCondition(keys: DuplicateKeys): { where: string; params: string[] } | null {
  const parts: string[] = [];
  const params: string[] = [];
  if (keys.email !== null) {
    // LIKE without wildcards is equality without regard to case, Cyrillic included.
    parts.push(`email LIKE ? ESCAPE '\\'`);
    params.push(escapeLike(keys.email));
  }
  if (keys.phone !== null) {
    parts.push('phone LIKE ?');
    params.push(`%${keys.phone}%`);
  }
  return parts.length === 0 ? null : { where: `(${parts.join(' OR ')})`, params };
}

export interface DuplicateHit {
  kind: 'Лид' | 'Контакт';
  label: string;
  detail: string | null;
}

export function leadHit(lead: { name: string | null; email: string | null; phone: string | null }): DuplicateHit {
  return { kind: 'Лид', label: lead.name || lead.email || lead.phone || '—', detail: lead.email || lead.phone || null };
}

export function contactHit(contact: { firstName: string | null; lastName: string | null; email: string | null; phone: string | null }): DuplicateHit {
  const name = [contact.firstName, contact.lastName].filter((part) => part).join(' ');
  return { kind: 'Контакт', label: name || contact.email || contact.phone || '—', detail: contact.email || contact.phone || null };
}

/** "{label} · {kind}" and " · {detail}" when there is one. */
export function hitLine(hit: DuplicateHit): string {
  return `${hit.label} · ${hit.kind}${hit.detail ? ` · ${hit.detail}` : ''}`;
}

// ---- CSV -----------------------------------------------------------------------------------------

export const LEAD_EXPORT_COLUMNS = [
  { key: 'name', label: 'Имя' },
  { key: 'email', label: 'Email' },
  { key: 'phone', label: 'Телефон' },
  { key: 'source', label: 'Источник' },
  { key: 'status', label: 'Статус' },
  { key: 'message', label: 'Сообщение' },
  { key: 'score', label: 'Скор' },
] as const;

export const LEAD_IMPORT_FIELDS = [
  { key: 'name', label: 'Имя' },
  { key: 'email', label: 'Email' },
  { key: 'phone', label: 'Телефон' },
  { key: 'message', label: 'Сообщение' },
] as const;

export interface ImportedLead {
  name: string | null;
  email: string | null;
  phone: string | null;
  message: string | null;
}

const orNull = (value: string | undefined) => {
  const trimmed = (value ?? '').trim();
  return trimmed === '' ? null : trimmed;
};

/** The records worth a lead: those with a name, an e-mail or a phone; each field trimmed, empty as NULL. */
export function importedLeads(records: readonly Record<string, string>[]): ImportedLead[] {
  return records
    .map((record) => ({ name: orNull(record.name), email: orNull(record.email), phone: orNull(record.phone), message: orNull(record.message) }))
    .filter((lead) => lead.name !== null || lead.email !== null || lead.phone !== null);
}

// ---- conversion ----------------------------------------------------------------------------------

/** The new deal's title: the trimmed name, else the campaign's, else "Новый лид". */
export function conversionTitle(name: string | null, campaign: string | null): string {
  const trimmed = (name ?? '').trim();
  if (trimmed !== '') return trimmed;
  return campaign ? `Лид из кампании «${campaign}»` : 'Новый лид';
}

/** A new contact's names from the lead's: the first word, then the rest joined by one blank. */
export function contactNames(name: string | null): { firstName: string; lastName: string | null } {
  const words = (name ?? '').split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return { firstName: '—', lastName: null };
  return { firstName: words[0], lastName: words.length > 1 ? words.slice(1).join(' ') : null };
}
