// The deal editor's pure parts: reading a typed amount, the custom field values of a deal, and
// the form as it is filled from a row and turned back into the values a save writes.

import { readDecimal } from '../../../lib/numbers';
import { dealDay } from '../../../lib/days';
import { NONE } from '../../../lib/none';

/** The currencies a deal can be kept in, in the order the editor offers them. */
export const DEAL_CURRENCIES = ['RUB', 'USD', 'EUR', 'USDT'] as const;

// ---- amounts -----------------------------------------------------------------------------------

/**
 * A typed amount the way a Russian user writes it: blanks (also the no-break ones a copied
 * figure carries) are dropped and the first comma is the decimal separator, so "1 500,50" is
 * 1500.5 and "1500.5" stays 1500.5. Blank text is no amount (null); text that does not read as a
 * finite number is undefined, so the caller can refuse it rather than lose it.
 */
export function readAmount(text: string): number | null | undefined {
  if (text.trim() === '') return null;
  return readDecimal(text) ?? undefined;
}

/** The message under the budget field when its text cannot be read. */
export const BUDGET_UNREADABLE = 'Не удалось прочитать сумму — введите число, например 1 500,50';

// ---- days --------------------------------------------------------------------------------------

/** A picked day (YYYY-MM-DD) as a deal stores it: midnight UTC of that day. */
export const dayToDealInstant = (day: string): string | null => dealDay.toStored(day);

/** The day a stored expected close instant reads back as: its first ten characters. */
export const dealInstantToDay = (value: string | null | undefined): string => dealDay.toDay(value);

// ---- custom fields -----------------------------------------------------------------------------

export type CustomFieldType = 'TEXT' | 'NUMBER' | 'DATE' | 'SELECT' | 'CHECKBOX';

export interface CustomFieldDef {
  id: string;
  fieldKey: string | null;
  label: string | null;
  type: string | null;
  options: string | null;
}

/** A form value: text for every type but a checkbox, which is ticked or not. */
export type CustomValue = string | boolean;

/** A field's options: its text split at commas, each trimmed, empty parts dropped. */
export function fieldOptions(options: string | null | undefined): string[] {
  if (!options) return [];
  return options
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

/** The stored object: text that is missing, not JSON or not a JSON object counts as empty. */
export function parseCustomFields(text: string | null | undefined): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** The form's values of the defined fields, read from the stored object. */
export function customFormValues(defs: readonly CustomFieldDef[], stored: Record<string, unknown>): Record<string, CustomValue> {
  const values: Record<string, CustomValue> = {};
  for (const def of defs) {
    if (!def.fieldKey) continue;
    const value = stored[def.fieldKey];
    if (def.type === 'CHECKBOX') values[def.fieldKey] = Boolean(value);
    else values[def.fieldKey] = value === undefined || value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);
  }
  return values;
}

/**
 * The stored object of a save: only the keys of the definitions that exist now (so values of
 * deleted fields go), each by its type. An empty value, a number box whose text is no number and
 * an unticked checkbox write no key at all.
 */
export function buildCustomFields(defs: readonly CustomFieldDef[], values: Readonly<Record<string, CustomValue>>): Record<string, string | number | boolean> {
  const stored: Record<string, string | number | boolean> = {};
  for (const def of defs) {
    const key = def.fieldKey;
    if (!key) continue;
    const value = values[key];
    if (def.type === 'CHECKBOX') {
      if (value === true) stored[key] = true;
      continue;
    }
    const text = typeof value === 'string' ? value : '';
    if (def.type === 'NUMBER') {
      if (text.trim() === '') continue;
      const number = Number(text);
      if (Number.isFinite(number)) stored[key] = number;
      continue;
    }
    if (def.type === 'TEXT' || def.type === 'DATE' || def.type === 'SELECT') {
      if (text !== '') stored[key] = text;
      continue;
    }
    // A type this version does not know: its text is kept as text.
    if (text !== '') stored[key] = text;
  }
  return stored;
}

// ---- the form ----------------------------------------------------------------------------------

export interface EditorDealRow {
  id: string;
  title: string | null;
  description: string | null;
  comment: string | null;
  budget: number | null;
  budgetCurrency: string | null;
  companyId: string | null;
  contactId: string | null;
  stageId: string | null;
  customFields: string | null;
  expectedCloseAt: string | null;
}

export interface DealForm {
  title: string;
  budget: string;
  currency: string;
  /** Chosen only when creating. */
  stageId: string;
  company: string;
  contact: string;
  description: string;
  comment: string;
  /** YYYY-MM-DD or empty. */
  expectedClose: string;
  custom: Record<string, CustomValue>;
}

export function formFromDeal(row: EditorDealRow, defs: readonly CustomFieldDef[]): DealForm {
  return {
    title: row.title ?? '',
    budget: row.budget === null ? '' : String(row.budget),
    currency: row.budgetCurrency ?? 'RUB',
    stageId: row.stageId ?? '',
    company: row.companyId ?? NONE,
    contact: row.contactId ?? NONE,
    description: row.description ?? '',
    comment: row.comment ?? '',
    expectedClose: dealInstantToDay(row.expectedCloseAt),
    custom: customFormValues(defs, parseCustomFields(row.customFields)),
  };
}

export function emptyForm(defs: readonly CustomFieldDef[], firstStageId: string | null, preset: { companyId?: string | null; contactId?: string | null }): DealForm {
  return {
    title: '',
    budget: '',
    currency: 'RUB',
    stageId: firstStageId ?? '',
    company: preset.companyId ?? NONE,
    contact: preset.contactId ?? NONE,
    description: '',
    comment: '',
    expectedClose: '',
    custom: customFormValues(defs, {}),
  };
}

/** What a save writes, whatever it creates or updates. */
export interface DealValues {
  title: string;
  budget: number | null;
  budgetCurrency: string;
  companyId: string | null;
  contactId: string | null;
  description: string | null;
  comment: string | null;
  expectedCloseAt: string | null;
  customFields: string;
}

export type FormReading = { ok: true; values: DealValues } | { ok: false; reason: 'title' | 'budget' };

export function valuesFromForm(form: DealForm, defs: readonly CustomFieldDef[]): FormReading {
  const title = form.title.trim();
  if (title === '') return { ok: false, reason: 'title' };
  const budget = readAmount(form.budget);
  if (budget === undefined) return { ok: false, reason: 'budget' };
  const orNull = (text: string) => (text.trim() === '' ? null : text.trim());
  return {
    ok: true,
    values: {
      title,
      budget,
      budgetCurrency: form.currency || 'RUB',
      companyId: form.company === NONE || form.company === '' ? null : form.company,
      contactId: form.contact === NONE || form.contact === '' ? null : form.contact,
      description: orNull(form.description),
      comment: orNull(form.comment),
      expectedCloseAt: form.expectedClose === '' ? null : dayToDealInstant(form.expectedClose),
      customFields: JSON.stringify(buildCustomFields(defs, form.custom)),
    },
  };
}

/** The author written with a row: the user's name, else e-mail, else the fallback. */
export function authorOf(user: { name?: string | null; email?: string | null } | null | undefined, fallback: string | null): string | null {
  if (user?.name) return user.name;
  if (user?.email) return user.email;
  return fallback;
}
