import { afterAll, describe, expect, it } from 'vitest';
import { conversionPercent, formatHours, periodStart, revenueByMonth, winRate, type PeriodKey } from './analytics.logic';

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

describe('period bounds', () => {
  // The same local moment, 15 December 2026 at 10:00, in three zones.
  it.each<[string, PeriodKey, string]>([
    ['UTC', 'month', '2026-12-01T00:00:00.000Z'],
    ['UTC', 'quarter', '2026-10-01T00:00:00.000Z'],
    ['UTC', 'year', '2026-01-01T00:00:00.000Z'],
    ['Europe/Moscow', 'month', '2026-11-30T21:00:00.000Z'],
    ['Europe/Moscow', 'quarter', '2026-09-30T21:00:00.000Z'],
    ['Europe/Moscow', 'year', '2025-12-31T21:00:00.000Z'],
    ['America/Los_Angeles', 'month', '2026-12-01T08:00:00.000Z'],
    ['America/Los_Angeles', 'quarter', '2026-10-01T07:00:00.000Z'], // still summer time on 1 October
    ['America/Los_Angeles', 'year', '2026-01-01T08:00:00.000Z'],
    ['Europe/Moscow', 'all', '0000'],
  ])('%s, %s → %s', (zone, period, start) => {
    process.env.TZ = zone;
    expect(periodStart(period, new Date(2026, 11, 15, 10, 0))).toBe(start);
  });
});

describe('figures', () => {
  it('win rate: three won and one lost is 75 %; nothing closed is no rate', () => {
    expect(winRate(3, 1)).toBe(75);
    expect(winRate(0, 0)).toBeNull();
    expect(winRate(1, 2)).toBe(33);
  });

  it.each<[number | null, string]>([
    [9000, '2.5 ч'],
    [35_999, '10.0 ч'],
    [36_000, '10 ч'],
    [50_400, '14 ч'],
    [null, '0.0 ч'],
  ])('%s s of logged time → %s', (seconds, text) => {
    expect(formatHours(seconds)).toBe(text);
  });

  it('conversion of a source with no leads is 0', () => {
    expect(conversionPercent(0, 0)).toBe(0);
    expect(conversionPercent(3, 1)).toBe(33);
  });

  it('revenue gathers the rows per month, newest first, bars in roubles only, six months at most', () => {
    const rows = [
      { month: '2026-12', currency: 'RUB', sum: 100 },
      { month: '2026-12', currency: 'USD', sum: 5 },
      { month: '2026-11', currency: null, sum: 40 },
      { month: '2026-10', currency: 'USD', sum: 7 },
      ...['2026-09', '2026-08', '2026-07', '2026-06'].map((month) => ({ month, currency: 'RUB', sum: 1 })),
    ];
    const months = revenueByMonth(rows);
    expect(months.map((month) => [month.month, month.roubles, month.sums.length])).toEqual([
      ['2026-12', 100, 2],
      ['2026-11', 40, 1],
      ['2026-10', 0, 1], // wins only in dollars: an empty bar, the sum in the number column
      ['2026-09', 1, 1],
      ['2026-08', 1, 1],
      ['2026-07', 1, 1],
    ]);
  });
});
