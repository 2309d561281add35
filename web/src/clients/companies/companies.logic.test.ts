import { describe, expect, it } from 'vitest';
import { importedContacts, containsPattern } from '../contacts';
import { importedCompanies, progressText, websiteHref } from './companies.logic';

const record = (fields: Record<string, string>) => ({ name: '', industry: '', phone: '', website: '', address: '', ...fields });

describe('company import rows', () => {
  it('keeps the rows with a name, trims every field and stores empty ones as NULL', () => {
    expect(
      importedCompanies([
        record({ name: '  Кедр  ', industry: ' IT ', phone: '  ', website: 'kedr.ru', address: '' }),
        record({ name: '   ', industry: 'без названия' }),
        record({ name: 'Берёза' }),
      ]),
    ).toEqual([
      { name: 'Кедр', industry: 'IT', phone: null, website: 'kedr.ru', address: null },
      { name: 'Берёза', industry: null, phone: null, website: null, address: null },
    ]);
  });

  it('a file where no row has a name gives nothing to import', () => {
    expect(importedCompanies([record({ industry: 'IT' }), record({ name: ' ' })])).toEqual([]);
  });
});

describe('contact import rows (the section and a company card share the rule)', () => {
  const contact = (fields: Record<string, string>) => ({ firstName: '', lastName: '', email: '', phone: '', position: '', ...fields });
  it.each<[string, Record<string, string>, ReturnType<typeof importedContacts>[number] | null]>([
    ['a first name alone is enough', { firstName: ' Анна ' }, { firstName: 'Анна', lastName: null, email: null, phone: null, position: null }],
    ['an e-mail alone is stored under "—"', { email: ' a@kedr.ru ', lastName: 'Кедрова' }, { firstName: '—', lastName: 'Кедрова', email: 'a@kedr.ru', phone: null, position: null }],
    ['neither first name nor e-mail: skipped, whatever else it has', { lastName: 'Кедрова', phone: '+7 900', position: 'CEO' }, null],
    ['blanks count as empty', { firstName: '  ', email: '\t' }, null],
  ])('%s', (_case, fields, expected) => {
    expect(importedContacts([contact(fields)])).toEqual(expected === null ? [] : [expected]);
  });
});

describe('website link', () => {
  it.each([
    ['kedr.ru', 'https://kedr.ru'],
    ['http://kedr.ru', 'http://kedr.ru'],
    ['https://kedr.ru/about', 'https://kedr.ru/about'],
    // The scheme test is case-sensitive: an upper-case scheme gets the prefix too.
    ['HTTPS://kedr.ru', 'https://HTTPS://kedr.ru'],
    ['Http://kedr.ru', 'https://Http://kedr.ru'],
  ])('%s links to %s', (stored, href) => {
    expect(websiteHref(stored)).toBe(href);
  });
});

describe('search pattern', () => {
  it.each([
    ['Иван', '%Иван%', false],
    // Wildcards of LIKE typed by the user are searched for literally.
    ['100%', '%100\\%%', true],
    ['a_b', '%a\\_b%', true],
    ['c:\\temp', '%c:\\\\temp%', true],
  ])('%s → %s', (text, pattern, escaped) => {
    expect(containsPattern(text)).toEqual({ pattern, escaped });
  });
});

it('project progress is shown only when above 0', () => {
  expect([progressText(40), progressText(0), progressText(null), progressText(-5)]).toEqual(['40%', null, null, null]);
});
