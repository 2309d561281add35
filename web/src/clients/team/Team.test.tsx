// @vitest-environment jsdom
// The team section over a real store: the member table by role, the month's fact against the
// plan, and the member editor that queues only the three columns the server accepts.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { localMonthStart } from '../../lib/days';
import type { Database } from '../../store/database';
import { setSession } from '../../session/session';
import { TEST_USER, renderSection, type Seed } from '../../test/renderSection';
import { teamSection } from './section';

const thisMonth = new Date(localMonthStart(new Date()).getTime() + 60_000).toISOString();
const lastMonth = new Date(localMonthStart(new Date()).getTime() - 60_000).toISOString();

const seed: Seed = {
  User: [
    { id: 'u-owner', name: 'Ольга Владелец', email: 'owner@velmora.test', role: 'OWNER', isActive: 1 },
    { id: 'u-2', name: 'Борис', email: 'boris@velmora.test', role: 'MANAGER', isActive: null, jobTitle: 'Продажи', monthlyRevenueGoal: 100_000, hourlyRate: 0 },
    { id: 'u-3', name: 'Анна', email: 'anna@velmora.test', role: 'EXECUTOR', isActive: 0, hourlyRate: 1500 },
    { id: 'u-4', name: null, email: null, role: 'AUDITOR', isActive: 1, monthlyRevenueGoal: 200_000 },
  ],
  Deal: [
    { id: 'd1', ownerId: 'u-2', budget: 100_000, budgetCurrency: 'RUB', wonAt: thisMonth },
    // Dollars add their face value: the sum is kept as it stands.
    { id: 'd2', ownerId: 'u-2', budget: 50_000, budgetCurrency: 'USD', wonAt: thisMonth },
    { id: 'd3', ownerId: 'u-2', budget: 70_000, wonAt: lastMonth },
    { id: 'd4', ownerId: 'u-2', budget: 90_000, wonAt: null },
    { id: 'd5', ownerId: 'u-4', budget: 20_000, wonAt: thisMonth },
  ],
};

const text = (element: Element | null) => (element?.textContent ?? '').replace(/\u00a0/g, ' ');
const rowOf = (id: string) => document.querySelector(`[data-member-id="${id}"]`) as HTMLElement;
const rowIds = () => [...document.querySelectorAll('[data-slot="member-row"]')].map((row) => row.getAttribute('data-member-id'));

/** Empties the upload queue of what the seed wrote, so that the next entry is the view's. */
async function drainQueue(db: Database) {
  for (let next = await db.getNextCrudTransaction(); next; next = await db.getNextCrudTransaction()) await next.complete();
}

describe('the team table', () => {
  it('lists active members first by name, with roles, money and the fact against the plan', async () => {
    await renderSection(teamSection, { seed });
    await screen.findByText('Борис');
    expect(screen.getByText(/Оффлайн правятся должность, ставка и личный план/)).toBeTruthy();
    // NULL is active; the switched-off member comes last, whatever the name.
    expect(rowIds()).toEqual(['u-4', 'u-2', 'u-owner', 'u-3']);

    const boris = rowOf('u-2');
    expect(text(boris)).toContain('Продажи · boris@velmora.test');
    expect(within(boris).queryByText('отключён')).toBeNull();
    expect(text(within(boris).getByText('Менеджер'))).toBe('Менеджер');
    expect(text(boris.querySelector('[data-slot="member-rate"]'))).toBe('—');
    expect(text(boris.querySelector('[data-slot="member-plan"]'))).toBe('100 000 RUB');
    expect(text(boris.querySelector('[data-slot="member-fact"]'))).toBe('150 000 RUB150%');
    expect(within(boris).getByText('150%').className).toContain('text-emerald');

    const nameless = rowOf('u-4');
    expect(text(nameless)).toContain('Без имени');
    expect(text(nameless)).toContain('AUDITOR');
    expect(within(nameless).getByText('10%').className).toContain('text-muted-foreground');

    const anna = rowOf('u-3');
    expect(within(anna).getByText('отключён')).toBeTruthy();
    expect(anna.className).toContain('opacity-50');
    expect(text(anna.querySelector('[data-slot="member-rate"]'))).toBe('1 500 RUB');
    expect(text(anna.querySelector('[data-slot="member-fact"]'))).toBe('0 RUB');

    expect(text(rowOf('u-owner'))).toContain('— это вы');
  });

  it.each([
    ['OWNER', true, true],
    ['ADMIN', true, true],
    ['MANAGER', true, false],
    ['EXECUTOR', false, false],
    ['PROJECT_MEMBER', false, false],
    [undefined, false, false],
  ] as const)('%s: money columns %s, member editing %s', async (role, money, edit) => {
    await renderSection(teamSection, { seed, user: { role } });
    await screen.findByText('Борис');
    expect(screen.queryByText('План месяца') !== null).toBe(money);
    expect(screen.queryByText('Ставка / час') !== null).toBe(money);
    expect(document.querySelectorAll('[data-slot="member-fact"]').length > 0).toBe(money);
    expect(screen.queryAllByRole('button', { name: 'Редактировать' }).length > 0).toBe(edit);
  });

  it('shows one row with the hint while there are no members', async () => {
    await renderSection(teamSection);
    await screen.findByText('Сотрудники появятся после синхронизации');
  });
});

describe('the member editor', () => {
  it('writes job title, rate and plan, and queues nothing but those columns', async () => {
    const view = await renderSection(teamSection, { seed, user: { role: 'ADMIN' } });
    await screen.findByText('Борис');
    await drainQueue(view.db);
    fireEvent.click(within(rowOf('u-2')).getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog');
    expect(await within(dialog).findByText('Борис')).toBeTruthy();
    expect(within(dialog).getByText('Роль и доступ меняются в веб-версии — оффлайн-очередь такие поля не принимает.')).toBeTruthy();
    await waitFor(() => expect(within(dialog).getByLabelText('Должность')).toHaveProperty('value', 'Продажи'));
    expect(within(dialog).getByLabelText('Себестоимость часа, ₽')).toHaveProperty('value', '0');

    fireEvent.change(within(dialog).getByLabelText('Должность'), { target: { value: '  ' } });
    fireEvent.change(within(dialog).getByLabelText('Себестоимость часа, ₽'), { target: { value: '2500' } });
    fireEvent.change(within(dialog).getByLabelText('Личный план продаж на месяц, ₽'), { target: { value: '' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await screen.findByText('Сохранено');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    expect(await view.db.getOptional('SELECT name, email, role, isActive, jobTitle, hourlyRate, monthlyRevenueGoal FROM "User" WHERE id = ?', ['u-2'])).toEqual({
      name: 'Борис',
      email: 'boris@velmora.test',
      role: 'MANAGER',
      isActive: null,
      jobTitle: null,
      hourlyRate: 2500,
      monthlyRevenueGoal: 0,
    });
    const queued = await view.db.getNextCrudTransaction();
    expect(queued?.crud.map((entry) => ({ op: entry.op, table: entry.table, id: entry.id, columns: Object.keys(entry.opData ?? {}).sort() }))).toEqual([
      { op: 'PATCH', table: 'User', id: 'u-2', columns: ['hourlyRate', 'jobTitle', 'monthlyRevenueGoal'] },
    ]);
    await waitFor(() => expect(text(rowOf('u-2').querySelector('[data-slot="member-rate"]'))).toBe('2 500 RUB'));
    expect(text(rowOf('u-2').querySelector('[data-slot="member-plan"]'))).toBe('—');
  });

  it('closes when the signed-in user stops being an administrator, so nothing refused is queued', async () => {
    const view = await renderSection(teamSection, { seed, user: { role: 'ADMIN' } });
    await screen.findByText('Борис');
    fireEvent.click(within(rowOf('u-2')).getByRole('button', { name: 'Редактировать' }));
    await screen.findByRole('dialog');
    await drainQueue(view.db);
    act(() => setSession('test-token', { ...TEST_USER, role: 'MANAGER' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryAllByRole('button', { name: 'Редактировать' })).toHaveLength(0);
    expect(screen.getByText('План месяца')).toBeTruthy();
    expect(await view.db.getNextCrudTransaction()).toBeNull();
  });
});
