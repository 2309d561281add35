import { describe, expect, it } from 'vitest';
import { defaultTaskColumns, labelFromColumns, limitFromText, moveColumn, normalizeTaskColumns, type TaskColumn } from './taskColumns.logic';

const DEFAULTS: TaskColumn[] = [
  { code: 'TODO', label: 'К выполнению', color: '#94a3b8', hidden: false, limit: null },
  { code: 'IN_PROGRESS', label: 'В работе', color: '#3b82f6', hidden: false, limit: null },
  { code: 'IN_REVIEW', label: 'На проверке', color: '#f59e0b', hidden: false, limit: null },
  { code: 'DONE', label: 'Готово', color: '#10b981', hidden: false, limit: null },
];

describe('loading the task columns', () => {
  it.each<[string, unknown]>([
    ['nothing stored', null],
    ['an object instead of an array', { code: 'TODO' }],
    ['a text', 'TODO,DONE'],
    ['an empty array', []],
    ['only elements that are not column objects', [null, 1, 'DONE', ['TODO'], { code: 'BLOCKED' }, {}]],
  ])('%s gives the defaults', (_case, stored) => {
    expect(normalizeTaskColumns(stored)).toEqual(DEFAULTS);
    expect(defaultTaskColumns()).toEqual(DEFAULTS);
  });

  it('one stored hidden DONE object loads as four columns, DONE first and the rest appended in order', () => {
    expect(normalizeTaskColumns([{ code: 'DONE', hidden: true }])).toEqual([{ ...DEFAULTS[3], hidden: true }, DEFAULTS[0], DEFAULTS[1], DEFAULTS[2]]);
  });

  it('the first entry of a duplicated code wins', () => {
    const columns = normalizeTaskColumns([{ code: 'TODO', label: 'Бэклог' }, { code: 'TODO', label: 'Второй' }]);
    expect(columns.map((column) => [column.code, column.label])).toEqual([
      ['TODO', 'Бэклог'],
      ['IN_PROGRESS', 'В работе'],
      ['IN_REVIEW', 'На проверке'],
      ['DONE', 'Готово'],
    ]);
  });

  const field = (entry: Record<string, unknown>) => normalizeTaskColumns([{ code: 'IN_REVIEW', ...entry }])[0];

  it.each<[string, Record<string, unknown>, Partial<TaskColumn>]>([
    ['colour "red" falls back', { color: 'red' }, { color: '#f59e0b' }],
    ['a three-digit colour falls back', { color: '#abc' }, { color: '#f59e0b' }],
    ['an upper-case six-digit colour is kept', { color: '#ABCDEF' }, { color: '#ABCDEF' }],
    ['a limit of 2.7 loads as 2', { limit: 2.7 }, { limit: 2 }],
    ['a limit of 1 is kept', { limit: 1 }, { limit: 1 }],
    ['a limit of 0 is none', { limit: 0 }, { limit: null }],
    ['a limit of −1 is none', { limit: -1 }, { limit: null }],
    ['a limit given as text is none', { limit: '3' }, { limit: null }],
    ['an infinite limit is none', { limit: Infinity }, { limit: null }],
    ['a label is kept untrimmed', { label: '  Ревью ' }, { label: '  Ревью ' }],
    ['a blank label gives the default', { label: '   ' }, { label: 'На проверке' }],
    ['a label that is not text gives the default', { label: 7 }, { label: 'На проверке' }],
    ['hidden only for the boolean true', { hidden: 'true' }, { hidden: false }],
    ['a code given as something else is read as text', { code: { toString: () => 'x' } }, { code: 'TODO' }],
  ])('%s', (_case, entry, expected) => {
    expect(field(entry)).toMatchObject(expected);
  });

  it.each<[string, number | null]>([
    ['', null],
    ['0', null],
    ['-2', null],
    ['3', 3],
    ['07', 7],
  ])('the limit field %j means %s', (text, limit) => {
    expect(limitFromText(text)).toBe(limit);
  });

  it('moves a column by swapping it with its neighbour, never past the ends', () => {
    const codes = (columns: TaskColumn[]) => columns.map((column) => column.code);
    expect(codes(moveColumn(DEFAULTS, 1, -1))).toEqual(['IN_PROGRESS', 'TODO', 'IN_REVIEW', 'DONE']);
    expect(codes(moveColumn(DEFAULTS, 3, 1))).toEqual(codes(DEFAULTS));
  });

  it('labels a status by its column, else by its default label, else by its code', () => {
    const columns = normalizeTaskColumns([{ code: 'DONE', label: 'Сделано' }]);
    expect(labelFromColumns(columns, 'DONE')).toBe('Сделано');
    expect(labelFromColumns([], 'DONE')).toBe('Готово');
    expect(labelFromColumns(columns, 'WAITING')).toBe('WAITING');
  });
});
