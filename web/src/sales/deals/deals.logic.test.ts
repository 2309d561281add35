import { describe, expect, it } from 'vitest';
import {
  activityLabel,
  dayBadge,
  duplicateTitle,
  estimateTotal,
  exportRows,
  firstStageOfType,
  importedDeals,
  isOverdue,
  isStuck,
  isSystemActivity,
  modeColumns,
  planStageChange,
  readPrice,
  readQuantity,
  sumsOfGroups,
  summaryLine,
  type DealGroup,
  type StageRow,
} from './deals.logic';

const stage = (id: string, type: string, order: number, probability: number | null = null): StageRow => ({ id, name: id.toUpperCase(), color: '#000000', order, type, probability });
const STAGES = [stage('lead', 'OPEN', 0, 0.1), stage('talk', 'OPEN', 1, 0.3), stage('won', 'WON', 2), stage('won2', 'WON', 3), stage('lost', 'LOST', 4)];
const NOW = '2025-06-01T10:00:00.000Z';

describe('a stage change', () => {
  it.each([
    // from, to: written wonAt, closedAt, activity type and message, drop toast
    ['talk', 'won', NOW, NOW, 'WON', 'Сделка выиграна', 'Сделка выиграна 🎉'],
    ['won', 'lost', null, NOW, 'LOST', 'Сделка проиграна', 'Сделка проиграна'], // won → lost clears wonAt, new closedAt
    ['lost', 'talk', null, null, 'STAGE_CHANGED', '→ TALK', '→ TALK'], // back to an open stage clears both
    ['won', 'won2', NOW, NOW, 'WON', 'Сделка выиграна', 'Сделка выиграна 🎉'], // another WON column wins again, with a new wonAt
    ['talk', 'elsewhere', null, null, 'STAGE_CHANGED', '→ новая стадия', '→ новая стадия'], // a stage not among the stages counts as open
  ])('%s → %s writes wonAt %s, closedAt %s and a %s row', (from, to, wonAt, closedAt, type, message, toast) => {
    const change = planStageChange(from, to, STAGES, NOW);
    expect(change).toEqual({
      deal: { stageId: to, stageChangedAt: NOW, wonAt, closedAt, updatedAt: NOW },
      activity: { type, message },
      toast,
    });
    // The loss reason is never part of a stage change.
    expect(Object.keys(change?.deal ?? {})).not.toContain('lostReason');
  });

  it('writes nothing for the deal’s own stage', () => {
    expect(planStageChange('talk', 'talk', STAGES, NOW)).toBeNull();
  });

  it('aims "Выиграна" at the first WON stage in order, and splits the columns by mode', () => {
    expect(firstStageOfType(STAGES, 'WON')?.id).toBe('won');
    expect(firstStageOfType([stage('a', 'OPEN', 0)], 'LOST')).toBeUndefined();
    expect(modeColumns(STAGES, 'active').map((s) => s.id)).toEqual(['lead', 'talk']);
    expect(modeColumns(STAGES, 'closed').map((s) => s.id)).toEqual(['won', 'won2', 'lost']);
  });
});

describe('stuck, the day badge and overdue', () => {
  const now = new Date(NOW);
  const daysAgo = (days: number) => new Date(now.getTime() - days * 86_400_000).toISOString();

  it.each([
    // days since the stage change, stage type: stuck, day badge
    [7.9, 'OPEN', false, null],
    [8, 'OPEN', false, 8], // the badge shows from the 8th whole day
    [13.99, 'OPEN', false, 13],
    [14, 'OPEN', true, 14], // stuck at 14 days, fractional days counted
    [30, 'WON', false, 30],
  ] as const)('%s days in a %s stage: stuck %s, badge %s', (days, type, stuck, badge) => {
    expect(isStuck(daysAgo(days), type, now)).toBe(stuck);
    expect(dayBadge(daysAgo(days), now)).toBe(badge);
  });

  it('needs a stage change moment to be stuck', () => {
    expect(isStuck(null, 'OPEN', now)).toBe(false);
    expect(dayBadge(null, now)).toBeNull();
  });

  it.each([
    ['2025-06-01T00:00:00.000Z', '2025-06-01T23:59:59.999Z', false], // today: not before the UTC end of day
    ['2025-06-01T00:00:00.000Z', '2025-06-02T00:00:00.000Z', true],
    ['2025-05-31T00:00:00.000Z', '2025-06-01T00:00:00.000Z', true],
    ['2025-06-01T22:30:00.000+03:00', '2025-06-01T20:00:00.000Z', false], // the date is read in UTC: 19:30Z on June 1
  ])('expected close %s at %s: overdue %s', (expected, at, overdue) => {
    expect(isOverdue(expected, 'OPEN', new Date(at))).toBe(overdue);
  });

  it('never counts a closed deal or a missing date as overdue', () => {
    expect(isOverdue('2020-01-01T00:00:00.000Z', 'LOST', now)).toBe(false);
    expect(isOverdue(null, 'OPEN', now)).toBe(false);
  });
});

describe('sums and the summary line', () => {
  const group = (stageId: string, currency: string, n: number, total: number, weighted: number, latest: string): DealGroup => ({ stageId, currency, n, total, weighted, latest });

  it('sums per currency in the order the currencies first occur, newest change first', () => {
    const sums = sumsOfGroups([group('lead', 'USD', 1, 2000, 200, '2025-01-01'), group('lead', 'RUB', 2, 100_000, 10_000, '2025-02-01'), group('talk', 'RUB', 1, 50_000, 15_000, '2025-01-15')]);
    expect(sums).toEqual({ count: 4, sum: '150\u00a0000 RUB · 2\u00a0000 USD', forecast: '25\u00a0000 RUB · 200 USD' });
    expect(summaryLine('active', sums)).toBe('Открытых: 4 · сумма 150\u00a0000 RUB · 2\u00a0000 USD · прогноз ≈ 25\u00a0000 RUB · 200 USD');
    expect(summaryLine('closed', sums)).toBe('Закрытых: 4 · сумма 150\u00a0000 RUB · 2\u00a0000 USD');
  });

  it('gives 0 RUB for no deals or sums that round to 0', () => {
    expect(sumsOfGroups([])).toEqual({ count: 0, sum: '0 RUB', forecast: '0 RUB' });
    expect(sumsOfGroups([group('lead', 'USD', 1, 0.4, 0, 'x')]).sum).toBe('0 RUB');
  });
});

describe('duplicate, export and import', () => {
  it('cuts the copy’s title to exactly 200 characters', () => {
    expect(duplicateTitle('Поставка')).toBe('Копия — Поставка');
    const copy = duplicateTitle('я'.repeat(300));
    expect(copy).toHaveLength(200);
    expect(copy.startsWith('Копия — я')).toBe(true);
  });

  it('exports NULL currency as RUB and a stage not among the stages as empty', () => {
    const base = { id: 'd', title: 'T', budget: null, budgetCurrency: null, stageChangedAt: null, expectedCloseAt: null, organizationId: null, companyId: null, contactId: null, ownerId: null, ownerName: 'Анна', companyName: null, contactName: null };
    expect(exportRows([{ ...base, stageId: 'talk' }, { ...base, stageId: 'other' }], STAGES)).toEqual([
      { title: 'T', budget: '', currency: 'RUB', company: '', owner: 'Анна', stage: 'TALK' },
      { title: 'T', budget: '', currency: 'RUB', company: '', owner: 'Анна', stage: '' },
    ]);
  });

  it('imports rows with a title, budgets read with blanks and a comma', () => {
    expect(
      importedDeals([
        { title: '  Сделка ', budget: '1 500,50', description: ' ', comment: 'к' },
        { title: '   ', budget: '100', description: '', comment: '' },
        { title: 'Б', budget: 'abc', description: 'о', comment: '' },
      ]),
    ).toEqual([
      { title: 'Сделка', budget: 1500.5, description: null, comment: 'к' },
      { title: 'Б', budget: null, description: 'о', comment: null },
    ]);
  });
});

describe('the estimate and the feed', () => {
  it.each([
    ['3', 3],
    ['2.6', 3],
    ['0', 1],
    ['-3', 1],
    ['abc', 1],
    ['', 1],
  ])('quantity %j adds %d', (text, quantity) => expect(readQuantity(text)).toBe(quantity));

  it.each([
    ['12,5', 12.5],
    ['100', 100],
    ['abc', 0],
    ['', 0],
  ])('price %j adds %d', (text, price) => expect(readPrice(text)).toBe(price));

  it('totals quantity × price with a missing quantity as 1 and a missing price as 0', () => {
    expect(estimateTotal([{ quantity: 2, price: 1500 }, { quantity: null, price: 100 }, { quantity: 5, price: null }])).toBe(3100);
  });

  it('treats every type but the four system events as a note, labelled by its own text', () => {
    expect(['CREATED', 'STAGE_CHANGED', 'WON', 'LOST', 'NOTE', 'CALL'].map(isSystemActivity)).toEqual([true, true, true, true, false, false]);
    expect(activityLabel('STAGE_CHANGED')).toBe('Смена стадии');
    expect(activityLabel('CALL')).toBe('CALL');
  });
});
