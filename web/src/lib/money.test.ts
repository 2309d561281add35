import { describe, expect, it } from 'vitest';

import { formatCompactNumber, formatMoney, formatMoneyCompact, sumByCurrency } from './money';

const NB = '\u00a0';
/** The expected texts below are written with plain blanks; the units stand after a no-break space. */
const units = (text: string): string => text.replace(/ (?=тыс\.|млн|млрд|трлн)/g, NB);

describe('formatMoney', () => {
  it.each([
    [1234567.6, 'USD', `1${NB}234${NB}568 USD`],
    [null, 'EUR', '0 EUR'],
    [undefined, null, '0 RUB'],
    [999.5, null, `1${NB}000 RUB`],
    [2.5, 'RUB', '3 RUB'],
    [-2.5, 'RUB', '-3 RUB'],
    [-0.4, 'RUB', '0 RUB'],
    [-1234, 'RUB', `-1${NB}234 RUB`],
    [100, 'XYZ', '100 XYZ'],
    [1e21, 'RUB', `1${NB}000${NB}000${NB}000${NB}000${NB}000${NB}000${NB}000 RUB`],
  ])('%s %s → %s', (amount, currency, expected) => {
    expect(formatMoney(amount, currency)).toBe(expected);
  });

  it('groups whole units the way the ru-RU number format does', () => {
    const intl = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
    for (const amount of [0, 7, 999, 1000, 12345, 654321.49, 1234567.6, -98765.4]) {
      expect(formatMoney(amount, 'RUB')).toBe(`${intl.format(amount)} RUB`);
    }
  });
});

describe('sumByCurrency', () => {
  type Deal = { budget: number | null; budgetCurrency: string | null; p?: number };
  const deal = (budget: number | null, budgetCurrency: string | null, p?: number): Deal => ({ budget, budgetCurrency, p });

  it.each<[string, Deal[], string]>([
    ['no deals', [], '0 RUB'],
    ['NULL budget and NULL currency', [deal(null, null), deal(500, null)], '500 RUB'],
    ['NULL currency joins RUB', [deal(100, 'RUB'), deal(200, null)], '300 RUB'],
    [
      'currencies in the order they first occur',
      [deal(10, 'USD'), deal(1000, 'RUB'), deal(5, 'USD'), deal(7, 'EUR')],
      `15 USD · 1${NB}000 RUB · 7 EUR`,
    ],
    ['a currency whose sum rounds to 0 is left out', [deal(0.4, 'USD'), deal(50, 'EUR')], '50 EUR'],
    ['everything rounds to 0', [deal(0.2, 'USD'), deal(0, 'EUR')], '0 RUB'],
    ['sums cancelling out', [deal(100, 'USD'), deal(-100, 'USD'), deal(3, 'EUR')], '3 EUR'],
    ['the sum is rounded, not each deal', [deal(0.4, 'RUB'), deal(0.4, 'RUB')], '1 RUB'],
  ])('%s', (_case, deals, expected) => {
    expect(sumByCurrency(deals)).toBe(expected);
  });

  it('weights each deal', () => {
    const deals = [deal(1000, 'RUB', 0.25), deal(1000, null, 0.5), deal(400, 'USD', 0), deal(200, 'EUR', 1)];
    expect(sumByCurrency(deals, (row) => row.p ?? 0)).toBe('750 RUB · 200 EUR');
  });
});

describe('formatMoneyCompact', () => {
  const COMPACT: [number, string][] = [
    [0.5, '0,5'],
    [950, '950'],
    [999.94, '999,9'],
    [999.96, '1 тыс.'],
    [1000, '1 тыс.'],
    [1049, '1 тыс.'],
    [1050, '1,1 тыс.'],
    [1500, '1,5 тыс.'],
    [9999, '10 тыс.'],
    [12345, '12,3 тыс.'],
    [99950, '100 тыс.'],
    [999949, '999,9 тыс.'],
    [999950, '1 млн'],
    [1200000, '1,2 млн'],
    [1250000, '1,3 млн'],
    [123456789, '123,5 млн'],
    [1e9, '1 млрд'],
    [2.5e12, '2,5 трлн'],
    [1.5e15, '1500 трлн'],
    [-1500, '-1,5 тыс.'],
  ];

  it.each(COMPACT)('%s → %s', (value, expected) => {
    expect(formatCompactNumber(value)).toBe(units(expected));
  });

  it('writes what the ru-RU compact notation of this engine writes (the window checks its own)', () => {
    const intl = new Intl.NumberFormat('ru-RU', { notation: 'compact', compactDisplay: 'short', maximumFractionDigits: 1 });
    for (const [value] of COMPACT) expect(formatCompactNumber(value)).toBe(intl.format(value));
  });

  it.each<[string, { currency: string | null; sum: number | null }[], string]>([
    ['nothing', [], '—'],
    ['only zero and NULL sums', [{ currency: 'RUB', sum: 0 }, { currency: 'USD', sum: null }], '—'],
    ['roubles', [{ currency: 'RUB', sum: 1200000 }], '₽1,2 млн'],
    [
      'the four symbols in the given order',
      [
        { currency: 'USD', sum: 1500 },
        { currency: 'EUR', sum: 20 },
        { currency: 'USDT', sum: 3e6 },
        { currency: 'RUB', sum: 999 },
      ],
      '$1,5 тыс. · €20 · ₮3 млн · ₽999',
    ],
    ['an unknown code is written as it is', [{ currency: 'CNY', sum: 2500 }], 'CNY2,5 тыс.'],
    ['a NULL currency is RUB and joins its sum', [{ currency: 'RUB', sum: 1000 }, { currency: null, sum: 500 }], '₽1,5 тыс.'],
  ])('%s', (_case, pairs, expected) => {
    expect(formatMoneyCompact(pairs)).toBe(units(expected));
  });
});
