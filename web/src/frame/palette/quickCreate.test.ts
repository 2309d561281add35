import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { NoDefaultPipelineError, parseBudget, quickCreate, type DealDefaults } from './quickCreate.logic';

describe('budget as typed', () => {
  it.each<[string, number | null]>([
    ['1 500,50', 1500.5],
    ['1\u00a0500,50', 1500.5], // the separator that ru-RU formatting itself writes
    ['  2000 ', 2000],
    ['12.5', 12.5],
    ['1,5,0', null], // only the first comma is a decimal point
    ['abc', null],
    ['', null],
    ['   ', null],
    ['0', 0],
    ['-300', -300],
  ])('%j → %s', (typed, amount) => {
    expect(parseBudget(typed)).toBe(amount);
  });
});

describe('quick create on the local database', () => {
  let host: HostTransport;
  let db: Database;
  const now = '2025-03-10T09:30:00.000Z';
  const deal: DealDefaults = { pipeline: { id: 'pl-1', organizationId: 'org-1' }, stageId: 'st-1', ownerId: 'u-1' };

  beforeEach(() => {
    host = startStoreHost();
    db = openDatabase('quick.db', appSchema, { transport: host });
  });
  afterEach(async () => host.close());

  it('a task: trimmed title, TODO, MEDIUM, both instants; one queued upload', async () => {
    await quickCreate(db, { mode: 'task', first: '  Позвонить  ', second: '', deal, id: 't-1', now });
    expect(await db.getAll('SELECT id, title, status, priority, "createdAt", "updatedAt", "projectId" FROM "Task"')).toEqual([
      { id: 't-1', title: 'Позвонить', status: 'TODO', priority: 'MEDIUM', createdAt: now, updatedAt: now, projectId: null },
    ]);
    expect(await db.getUploadQueueStats()).toMatchObject({ count: 1 });
  });

  it.each<[string, string | null]>([
    ['  lead@kedr.ru ', 'lead@kedr.ru'],
    ['   ', null],
  ])('a lead with e-mail %j stores %j, source OTHER and status NEW', async (email, stored) => {
    await quickCreate(db, { mode: 'lead', first: 'Ольга ', second: email, deal, id: 'l-1', now });
    expect(await db.getAll('SELECT id, name, email, source, status, "createdAt", "updatedAt" FROM "Lead"')).toEqual([
      { id: 'l-1', name: 'Ольга', email: stored, source: 'OTHER', status: 'NEW', createdAt: now, updatedAt: now },
    ]);
  });

  it.each<[string, number | null]>([
    ['1 500,50', 1500.5],
    ['abc', null],
  ])('a deal with budget %j is created with %s, in the default pipeline and its first stage', async (budget, amount) => {
    await quickCreate(db, { mode: 'deal', first: 'Сайт', second: budget, deal, id: 'd-1', now });
    expect(await db.getAll('SELECT * FROM "Deal"')).toEqual([
      expect.objectContaining({
        id: 'd-1',
        title: 'Сайт',
        budget: amount,
        budgetOriginal: amount,
        budgetCurrency: 'RUB',
        stageChangedAt: now,
        organizationId: 'org-1',
        pipelineId: 'pl-1',
        stageId: 'st-1',
        ownerId: 'u-1',
        createdAt: now,
        updatedAt: now,
        closedAt: null,
      }),
    ]);
  });

  it.each<[string, DealDefaults]>([
    ['no default pipeline', { ...deal, pipeline: null }],
    ['no first stage', { ...deal, stageId: null }],
    ['no session user', { ...deal, ownerId: null }],
  ])('a deal with %s fails with "Нет воронки по умолчанию" and writes nothing', async (_case, defaults) => {
    await expect(quickCreate(db, { mode: 'deal', first: 'Сайт', second: '', deal: defaults, id: 'd-1', now })).rejects.toThrow(NoDefaultPipelineError);
    expect(await db.getAll('SELECT id FROM "Deal"')).toEqual([]);
    expect(await db.getUploadQueueStats()).toMatchObject({ count: 0 });
  });
});
