import { describe, expect, it } from 'vitest';
import { NONE } from '../../../lib/none';
import {
  buildCustomFields,
  customFormValues,
  dayToDealInstant,
  emptyForm,
  fieldOptions,
  formFromDeal,
  parseCustomFields,
  readAmount,
  valuesFromForm,
  type CustomFieldDef,
} from './dealEditor.logic';

const def = (fieldKey: string, type: string, options: string | null = null): CustomFieldDef => ({ id: fieldKey, fieldKey, label: fieldKey, type, options });
const DEFS = [def('note', 'TEXT'), def('seats', 'NUMBER'), def('start', 'DATE'), def('tier', 'SELECT', 'A, B,,C '), def('vip', 'CHECKBOX')];

describe('reading a typed budget', () => {
  it.each([
    ['1500.5', 1500.5],
    ['1 500', 1500],
    ['1500,5', 1500.5],
    ['1 500,50', 1500.5],
    ['1\u00a0500,50', 1500.5], // a figure copied from a formatted amount carries no-break spaces
    ['  ', null],
    ['', null],
    ['-20', -20],
    ['abc', undefined],
    ['1,5,5', undefined],
    ['Infinity', undefined],
  ])('%j reads as %j', (text, expected) => {
    expect(readAmount(text)).toBe(expected);
  });

  it('refuses a budget it cannot read instead of saving the deal without one', () => {
    const form = { ...emptyForm([], 'stage-1', {}), title: 'Поставка', budget: '15 тыс' };
    expect(valuesFromForm(form, [])).toEqual({ ok: false, reason: 'budget' });
  });
});

describe('custom field values', () => {
  it('writes each type in its stored form and leaves empty values, unticked boxes and unreadable numbers out', () => {
    const stored = buildCustomFields(DEFS, { note: 'hello', seats: '12.5', start: '2025-03-01', tier: 'B', vip: true });
    expect(stored).toEqual({ note: 'hello', seats: 12.5, start: '2025-03-01', tier: 'B', vip: true });
    expect(buildCustomFields(DEFS, { note: '', seats: '', start: '', tier: '', vip: false })).toEqual({});
    expect(buildCustomFields(DEFS, { seats: 'x' })).toEqual({});
  });

  it('drops the keys of deleted fields at the next save', () => {
    const stored = parseCustomFields(JSON.stringify({ note: 'kept', gone: 'old' }));
    const values = customFormValues(DEFS, stored);
    expect(buildCustomFields(DEFS, values)).toEqual({ note: 'kept' });
  });

  it.each([
    [null, {}],
    ['', {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['"text"', {}],
    ['{"a":1}', { a: 1 }],
  ])('reads stored %j as %j', (text, expected) => {
    expect(parseCustomFields(text)).toEqual(expected);
  });

  it('fills the form: a checkbox ticked when truthy, anything else as text', () => {
    expect(customFormValues(DEFS, { note: 5, seats: 3, vip: 1, tier: null })).toEqual({ note: '5', seats: '3', start: '', tier: '', vip: true });
  });

  it('splits options at commas, trimmed, without empty parts', () => {
    expect(fieldOptions('A, B,,C ')).toEqual(['A', 'B', 'C']);
    expect(fieldOptions(null)).toEqual([]);
  });
});

describe('the form', () => {
  const row = {
    id: 'd1',
    title: 'Сделка',
    description: null,
    comment: 'внутр.',
    budget: 1500.5,
    budgetCurrency: null,
    companyId: null,
    contactId: 'c1',
    stageId: 's1',
    customFields: '{"vip":true}',
    expectedCloseAt: '2025-03-01T00:00:00.000Z',
  };

  it('fills from a row and saves the same values back', () => {
    const form = formFromDeal(row, DEFS);
    expect(form).toMatchObject({ budget: '1500.5', currency: 'RUB', company: NONE, contact: 'c1', expectedClose: '2025-03-01' });
    expect(valuesFromForm(form, DEFS)).toEqual({
      ok: true,
      values: {
        title: 'Сделка',
        budget: 1500.5,
        budgetCurrency: 'RUB',
        companyId: null,
        contactId: 'c1',
        description: null,
        comment: 'внутр.',
        expectedCloseAt: '2025-03-01T00:00:00.000Z',
        customFields: '{"vip":true}',
      },
    });
  });

  it('stores a picked day at midnight UTC', () => {
    expect(dayToDealInstant('2025-03-01')).toBe('2025-03-01T00:00:00.000Z');
    expect(dayToDealInstant('')).toBeNull();
  });

  it('refuses a blank title', () => {
    expect(valuesFromForm({ ...formFromDeal(row, []), title: '   ' }, [])).toEqual({ ok: false, reason: 'title' });
  });

  it('presets company and contact of a new deal and starts in the first stage', () => {
    expect(emptyForm([], 's1', { companyId: 'co', contactId: null })).toMatchObject({ stageId: 's1', company: 'co', contact: NONE, currency: 'RUB' });
  });
});
