import { describe, expect, it } from 'vitest';
import {
  contactHit,
  contactNames,
  conversionTitle,
  duplicateCondition,
  duplicateKeys,
  hitLine,
  importedLeads,
  leadDetails,
  leadFilterSql,
  leadHit,
  leadTitle,
} from './leads.logic';

describe('duplicate keys', () => {
  it.each<[string, string, { email: string | null; phone: string | null }]>([
    ['  Anna@Kedr.RU ', '', { email: 'anna@kedr.ru', phone: null }],
    ['', '+7 (912) 345-67-89', { email: null, phone: '9123456789' }],
    ['', '8 912 345 67 89', { email: null, phone: '9123456789' }],
    ['', '345-67-89', { email: null, phone: null }], // fewer than ten digits: no phone key
    ['   ', '  ', { email: null, phone: null }],
  ])('e-mail %j and phone %j', (email, phone, keys) => {
    expect(duplicateKeys(email, phone)).toEqual(keys);
  });

  it('conditions: e-mail without regard to case, the ten digits standing together anywhere in the phone; none without keys', () => {
    expect(duplicateCondition({ email: 'a_b@kedr.ru', phone: '9123456789' })).toEqual({
      where: `(email LIKE ? ESCAPE '\\' OR phone LIKE ?)`,
      params: ['a\\_b@kedr.ru', '%9123456789%'],
    });
    expect(duplicateCondition({ email: null, phone: null })).toBeNull();
  });

  it('hit lines name the kind and the e-mail, else the phone', () => {
    expect(hitLine(leadHit({ name: 'Ольга', email: 'o@k.ru', phone: '1' }))).toBe('Ольга · Лид · o@k.ru');
    expect(hitLine(leadHit({ name: null, email: null, phone: '+7 900' }))).toBe('+7 900 · Лид · +7 900');
    expect(hitLine(contactHit({ firstName: 'Анна', lastName: 'Кедрова', email: null, phone: null }))).toBe('Анна Кедрова · Контакт');
    expect(hitLine(contactHit({ firstName: null, lastName: null, email: null, phone: null }))).toBe('— · Контакт');
  });
});

describe('the list', () => {
  it('filters become SQL; the search is literal, so "%" and "_" typed are not wildcards', () => {
    expect(leadFilterSql({ search: '  ', status: 'ALL', campaign: 'ALL' })).toEqual({ where: '', params: [] });
    expect(leadFilterSql({ search: ' 50%_ ', status: 'NEW', campaign: 'Весна' })).toEqual({
      where: `WHERE l.status = ? AND l.campaign = ? AND (l.name LIKE ? ESCAPE '\\' OR l.email LIKE ? ESCAPE '\\' OR l.phone LIKE ? ESCAPE '\\')`,
      params: ['NEW', 'Весна', '%50\\%\\_%', '%50\\%\\_%', '%50\\%\\_%'],
    });
  });

  it('titles and detail lines', () => {
    expect(leadTitle({ name: null, email: null, phone: null })).toBe('Без имени');
    expect(leadTitle({ name: '', email: 'a@b.ru', phone: '1' })).toBe('a@b.ru');
    expect(leadDetails({ email: 'a@b.ru', phone: null, source: 'WEBSITE' })).toBe('a@b.ru · WEBSITE');
  });

  it('import keeps records with a name, e-mail or phone, trimmed, empty as NULL', () => {
    expect(
      importedLeads([
        { name: ' Ольга ', email: '', phone: '', message: '  ' },
        { name: '', email: '', phone: '', message: 'одно сообщение' },
        { name: '', email: ' x@y.ru', phone: undefined as unknown as string, message: 'Привет' },
      ]),
    ).toEqual([
      { name: 'Ольга', email: null, phone: null, message: null },
      { name: null, email: 'x@y.ru', phone: null, message: 'Привет' },
    ]);
  });
});

describe('conversion', () => {
  it.each<[string | null, string | null, string]>([
    ['  Сайт для кофейни ', 'Весна', 'Сайт для кофейни'],
    ['   ', 'Весна', 'Лид из кампании «Весна»'],
    [null, null, 'Новый лид'],
  ])('name %j, campaign %j → deal %j', (name, campaign, title) => {
    expect(conversionTitle(name, campaign)).toBe(title);
  });

  it.each<[string | null, { firstName: string; lastName: string | null }]>([
    ['Анна Мария Иванова', { firstName: 'Анна', lastName: 'Мария Иванова' }],
    ['  Олег  ', { firstName: 'Олег', lastName: null }],
    [null, { firstName: '—', lastName: null }],
    ['   ', { firstName: '—', lastName: null }],
  ])('name %j → contact %j', (name, names) => {
    expect(contactNames(name)).toEqual(names);
  });
});
