import { describe, expect, it } from 'vitest';
import {
  fieldDescription,
  fieldOptionsValue,
  makeFieldKey,
  nextStageOrder,
  pipelineDeleteGuard,
  sortPipelines,
  stageColor,
  stageDeleteGuard,
  stageRenameValue,
  swapStageOrder,
} from './pipelines.logic';

/** A random source that plays back the given values. */
const playback = (...values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};

describe('field key', () => {
  it.each([
    ['Lead source 2', 'lead_source_2'],
    ['Источник лида', 'field'],
    ['  Budget -- (RUB)  ', 'budget_rub'],
    ['__x__', 'x'],
    ['Срок NDA', 'nda'],
    ['ÄÖ deal', 'deal'],
    ['', 'field'],
    ['a.b,c', 'a_b_c'],
  ])('%j gives %s_ and four characters', (label, base) => {
    const key = makeFieldKey(label);
    expect(key.slice(0, -5)).toBe(base);
    expect(key).toMatch(/_[0-9a-z]{4}$/);
  });

  it('takes its suffix from the whole alphabet, its first and last character included', () => {
    expect(makeFieldKey('x', playback(0, 0.5, 0.999999, 35 / 36))).toBe('x_0izz');
  });

  it('gives different keys to equal labels', () => {
    const keys = new Set(Array.from({ length: 50 }, () => makeFieldKey('Источник')));
    expect(keys.size).toBeGreaterThan(45);
  });
});

describe('stage order', () => {
  const stages = [
    { id: 'a', order: 0 },
    { id: 'b', order: 1 },
    { id: 'c', order: 5 },
  ];

  it.each([
    ['up from the middle', 1, -1, [{ id: 'b', order: 0 }, { id: 'a', order: 1 }]],
    ['down from the middle', 1, 1, [{ id: 'b', order: 5 }, { id: 'c', order: 1 }]],
    ['up from the first', 0, -1, null],
    ['down from the last', 2, 1, null],
  ] as const)('swap %s', (_, index, direction, expected) => {
    expect(swapStageOrder(stages, index, direction)).toEqual(expected);
  });

  it('swaps equal orders to the same values', () => {
    expect(swapStageOrder([{ id: 'a', order: 3 }, { id: 'b', order: 3 }], 0, 1)).toEqual([{ id: 'a', order: 3 }, { id: 'b', order: 3 }]);
  });

  it.each([
    [[0, 1, 5], 6],
    [[], 0],
    [[null, 2], 3],
    [[null], 0],
    [[-3], -2],
  ])('a stage added after orders %j gets %i', (orders, expected) => {
    expect(nextStageOrder(orders.map((order) => ({ order })))).toBe(expected);
  });
});

describe('stage and pipeline rules', () => {
  it.each([
    ['red', '#94a3b8'],
    ['#abc', '#94a3b8'],
    [null, '#94a3b8'],
    ['#12ab9F', '#12ab9F'],
    ['#12ab9F0', '#94a3b8'],
  ])('colour %j shows as %s', (stored, shown) => expect(stageColor(stored)).toBe(shown));

  it.each([
    [2, 3, true, 'В колонке есть сделки'],
    [2, 1, true, 'В колонке есть сделки'],
    [0, 1, true, 'Нельзя удалить последнюю колонку'],
    [0, 2, false, 'Удалить'],
  ])('a stage with %i deals among %i stages: disabled %s, %s', (deals, count, disabled, title) => {
    expect(stageDeleteGuard(deals, count)).toEqual({ disabled, title });
  });

  it.each([
    [3, 2, true, 'Сначала перенесите сделки'],
    [0, 1, true, 'Последнюю воронку удалить нельзя'],
    [0, 2, false, 'Удалить'],
  ])('a pipeline with %i deals among %i pipelines: disabled %s, %s', (dealCount, count, disabled, title) => {
    expect(pipelineDeleteGuard({ dealCount }, count)).toEqual({ disabled, title });
  });

  it.each([
    ['  Бриф ', 'Счёт', 'Бриф'],
    ['   ', 'Счёт', null],
    [' Счёт ', 'Счёт', null],
    ['Счёт', null, 'Счёт'],
  ])('renaming to %j from %j writes %j', (typed, stored, written) => expect(stageRenameValue(typed, stored)).toBe(written));

  it('sorts the default first, then by order, then by name without regard to case', () => {
    const rows = [
      { name: 'яблоко', isDefault: 0, order: 1 },
      { name: 'Вторая', isDefault: 0, order: 1 },
      { name: 'без порядка', isDefault: 0, order: null },
      { name: 'Основная', isDefault: 1, order: 7 },
      { name: 'альфа', isDefault: 0, order: 0 },
      { name: 'вторая б', isDefault: null, order: 1 },
    ];
    expect(sortPipelines(rows).map((row) => row.name)).toEqual(['Основная', 'альфа', 'Вторая', 'вторая б', 'яблоко', 'без порядка']);
  });
});

describe('list fields', () => {
  it('stores the choices text trimmed as a whole, and reads it without blanks and empty entries', () => {
    const stored = fieldOptionsValue('SELECT', '  Сайт , Реклама,, Реферал  ');
    expect(stored).toBe('Сайт , Реклама,, Реферал');
    expect(fieldDescription({ type: 'SELECT', options: stored })).toBe('Список: Сайт, Реклама, Реферал');
  });

  it.each([
    ['SELECT', '   ', null],
    ['TEXT', 'Сайт, Реклама', null],
  ] as const)('a %s with choices %j stores %j', (type, choices, stored) => expect(fieldOptionsValue(type, choices)).toBe(stored));

  it.each([
    [{ type: 'SELECT', options: null }, 'Список'],
    [{ type: 'CHECKBOX', options: 'a,b' }, 'Чекбокс'],
    [{ type: 'RATING', options: null }, 'RATING'],
  ])('%j is described as %s', (field, text) => expect(fieldDescription(field)).toBe(text));
});
