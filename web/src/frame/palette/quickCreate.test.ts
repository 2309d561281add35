import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { dealsQuickCreate, parseBudget, type DealDefaults } from '../../sales/deals/section.queries';
import { leadsQuickCreate } from '../../sales/leads/section.queries';
import { tasksQuickCreate } from '../../work/tasks/section.queries';
import type { SessionUser } from '../../session/session';
import type { SectionQuickCreate } from '../section';
import { SECTIONS } from '../sections';
import { quickCreateEntries, runQuickCreate, type QuickCreateOutcome } from './quickCreate.logic';

describe('quick creates of the sections', () => {
  it('are offered by tasks, deals and leads, in that order, with their palette commands', () => {
    expect(quickCreateEntries(SECTIONS).map(({ section, quickCreate }) => [section, quickCreate.command.id])).toEqual([
      ['tasks', 'new-task'],
      ['deals', 'new-deal'],
      ['leads', 'new-lead'],
    ]);
  });
});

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
  const deal: DealDefaults = { pipeline: { id: 'pl-1', organizationId: 'org-1' }, stageId: 'st-1' };
  const user = { id: 'u-1', email: 'anna@kedr.example', name: 'Анна', organizationId: 'org-1', organizationName: 'Кедр', role: 'MANAGER' } as SessionUser;
  const create = (quickCreate: SectionQuickCreate, fields: { first: string; second: string; id: string; prepared?: unknown; user?: SessionUser | null }) =>
    runQuickCreate(db, quickCreate, { now, user, prepared: undefined, ...fields });

  beforeEach(() => {
    host = startStoreHost();
    db = openDatabase('quick.db', appSchema, { transport: host });
  });
  afterEach(async () => host.close());

  it('a task: trimmed title, TODO, MEDIUM, both instants; one queued upload', async () => {
    expect(await create(tasksQuickCreate, { first: '  Позвонить  ', second: '', id: 't-1' })).toEqual({ kind: 'created' });
    expect(await db.getAll('SELECT id, title, status, priority, "createdAt", "updatedAt", "projectId" FROM "Task"')).toEqual([
      { id: 't-1', title: 'Позвонить', status: 'TODO', priority: 'MEDIUM', createdAt: now, updatedAt: now, projectId: null },
    ]);
    expect(await db.getUploadQueueStats()).toMatchObject({ count: 1 });
  });

  it.each<[string, string | null]>([
    ['  lead@kedr.ru ', 'lead@kedr.ru'],
    ['   ', null],
  ])('a lead with e-mail %j stores %j, source OTHER and status NEW', async (email, stored) => {
    await create(leadsQuickCreate, { first: 'Ольга ', second: email, id: 'l-1' });
    expect(await db.getAll('SELECT id, name, email, source, status, "createdAt", "updatedAt" FROM "Lead"')).toEqual([
      { id: 'l-1', name: 'Ольга', email: stored, source: 'OTHER', status: 'NEW', createdAt: now, updatedAt: now },
    ]);
  });

  it.each<[string, number | null]>([
    ['1 500,50', 1500.5],
    ['abc', null],
  ])('a deal with budget %j is created with %s, in the default pipeline and its first stage', async (budget, amount) => {
    await create(dealsQuickCreate, { first: 'Сайт', second: budget, id: 'd-1', prepared: deal });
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

  it.each<[string, DealDefaults, SessionUser | null]>([
    ['no default pipeline', { ...deal, pipeline: null }, user],
    ['no first stage', { ...deal, stageId: null }, user],
    ['no session user', deal, null],
  ])('a deal with %s is refused with "Нет воронки по умолчанию" and writes nothing', async (_case, defaults, who) => {
    const outcome = await create(dealsQuickCreate, { first: 'Сайт', second: '', id: 'd-1', prepared: defaults, user: who });
    expect(outcome).toEqual<QuickCreateOutcome>({ kind: 'refused', message: 'Нет воронки по умолчанию' });
    expect(await db.getAll('SELECT id FROM "Deal"')).toEqual([]);
    expect(await db.getUploadQueueStats()).toMatchObject({ count: 0 });
  });
});
