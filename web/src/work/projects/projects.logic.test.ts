import { describe, expect, it } from 'vitest';
import { NONE } from '../../lib/none';
import {
  budgetFromText,
  dealBadgeTitle,
  effectiveStatus,
  formFromProject,
  isProjectOverdue,
  projectStatusLabel,
  containsGlob,
  projectCondition,
  statusChanges,
  valuesFromProjectForm,
} from './projects.logic';

describe('a missing status reads as active', () => {
  it.each([
    // [stored status, chosen status, writes?]
    [null, 'ACTIVE', false],
    [null, 'ON_HOLD', true],
    ['ACTIVE', 'ACTIVE', false],
    ['ON_HOLD', 'ACTIVE', true],
    ['COMPLETED', 'COMPLETED', false],
  ] as const)('stored %s, chosen %s: writes %s', (current, next, writes) => {
    expect(statusChanges(current, next)).toBe(writes);
  });

  it('is labelled "Активен", goes to the ACTIVE column, and opens in the editor as ACTIVE', () => {
    expect(projectStatusLabel(null)).toBe('Активен');
    expect(projectStatusLabel('PAUSED_BY_SERVER')).toBe('PAUSED_BY_SERVER');
    expect(effectiveStatus(null)).toBe('ACTIVE');
    expect(effectiveStatus('ARCHIVED')).toBe('ARCHIVED');
    const form = formFromProject({ id: 'a', name: 'X', description: null, status: null, dueDate: null, companyId: null, budget: null });
    expect(form).toEqual({ name: 'X', description: '', status: 'ACTIVE', due: '', company: NONE, budget: '' });
  });
});

describe('the overdue mark', () => {
  // 00:30 UTC on the 15th: in UTC+3 it is 03:30 the same day, in UTC-5 still the 14th locally;
  // only the UTC date counts.
  const now = new Date('2026-12-15T00:30:00.000Z');
  it.each([
    ['2026-12-14T00:00:00.000Z', 'ON_HOLD', true],
    ['2026-12-14T00:00:00.000Z', null, true],
    ['2026-12-14T00:00:00.000Z', 'COMPLETED', false],
    ['2026-12-14T00:00:00.000Z', 'ARCHIVED', false],
    ['2026-12-15T00:00:00.000Z', 'ACTIVE', false], // due today is not late yet
    ['2026-12-14T23:59:00.000Z', 'ACTIVE', true], // any hour of yesterday
    [null, 'ACTIVE', false],
  ] as const)('due %s, status %s: overdue %s', (dueDate, status, overdue) => {
    expect(isProjectOverdue({ dueDate, status }, now)).toBe(overdue);
  });
});

describe('search', () => {
  it.each([
    ['кедр', '*[кК][еЕ][дД][рР]*'],
    ['Ёлка 2', '*[ёЁ][лЛ][кК][аА] 2*'],
    ['a*b?[c]', '*[aA][*][bB][?][[][cC][]]*'], // GLOB's own characters match only themselves
  ] as const)('%j searches as %j', (needle, pattern) => {
    expect(containsGlob(needle)).toBe(pattern);
  });

  it('keeps everything for a blank search, else the name or the company name, and a column by status', () => {
    expect(projectCondition('   ')).toEqual({ sql: '1', params: [] });
    expect(projectCondition(' кедр ')).toEqual({ sql: '(p.name GLOB ? OR c.name GLOB ?)', params: ['*[кК][еЕ][дД][рР]*', '*[кК][еЕ][дД][рР]*'] });
    expect(projectCondition('', 'ACTIVE')).toEqual({ sql: "COALESCE(p.status, 'ACTIVE') = ?", params: ['ACTIVE'] });
  });
});

describe('the editor save', () => {
  const base = { name: '  Сайт  ', description: '  ', status: 'ON_HOLD', due: '', company: NONE, budget: '' };
  it.each([
    ['', 0],
    ['150000.5', 150000.5],
    ['1 200 000', 1_200_000],
    ['850\u00a0000,5', 850_000.5],
    ['abc', 0],
    ['1e400', 0], // not finite
    ['-5', -5],
  ] as const)('a budget field %j saves %s', (text, budget) => {
    expect(budgetFromText(text)).toBe(budget);
    expect(valuesFromProjectForm({ ...base, budget: text }).budget).toBe(budget);
  });

  it('trims the texts, writes NULL for an empty description, no company and no deadline', () => {
    expect(valuesFromProjectForm(base)).toEqual({ name: 'Сайт', description: null, status: 'ON_HOLD', dueDate: null, companyId: null, budget: 0 });
  });

  it('stores a picked day at midnight UTC, which reads back as the same day', () => {
    expect(valuesFromProjectForm({ ...base, due: '2026-03-01' }).dueDate).toBe('2026-03-01T00:00:00.000Z');
    const values = valuesFromProjectForm({ ...base, due: '2026-12-31', company: 'c1' });
    expect(values.dueDate).toBe('2026-12-31T00:00:00.000Z');
    expect(values.companyId).toBe('c1');
    expect(formFromProject({ id: 'p', name: 'P', description: 'd', status: 'ON_HOLD', dueDate: values.dueDate, companyId: 'c1', budget: 0 }).due).toBe('2026-12-31');
  });
});

describe('the deal badge', () => {
  it('titles the deal badge by the deal when it is known here', () => {
    expect(dealBadgeTitle('Сайт для Кедра')).toBe('Из сделки: Сайт для Кедра');
    expect(dealBadgeTitle(null)).toBe('Открыть сделку');
  });
});
