// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SectionViewProps } from '../../frame/navigation';
import { formatMoney } from '../../lib/money';
import { renderSection, type Seed } from '../../test/renderSection';
import { daysSince, isOverdue, myDayBounds, shortDate, shortDateTime } from './myday.logic';
import { MyDayView } from './MyDayView';
import { mydaySection } from './section';

const originalZone = process.env.TZ;
afterEach(() => {
  vi.useRealTimers();
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

const NOW = '2026-12-15T07:00:00.000Z'; // 10:00 in Moscow
const DAY = 86_400_000;
const shifted = (ms: number) => new Date(new Date(NOW).getTime() + ms).toISOString();

describe.each(['UTC', 'Europe/Moscow', 'America/Los_Angeles', 'Pacific/Kiritimati'])('bounds under TZ=%s', (zone) => {
  it('are UTC days, whatever the zone', () => {
    process.env.TZ = zone;
    expect(myDayBounds(new Date(NOW))).toEqual({
      todayStart: '2026-12-15T00:00:00.000Z',
      tomorrowStart: '2026-12-16T00:00:00.000Z',
      reminderLimit: '2026-12-22T07:00:00.000Z',
      staleLimit: '2026-12-08T07:00:00.000Z',
    });
    // 01:00 on the 15th in Moscow is the 14th in UTC: overdue here, though not on the task board there.
    expect(isOverdue('2026-12-14T22:00:00.000Z', '2026-12-15T00:00:00.000Z')).toBe(true);
    expect(isOverdue('2026-12-15T00:00:00.000Z', '2026-12-15T00:00:00.000Z')).toBe(false);
  });
});

describe('my day texts', () => {
  it('writes short dates in local time and counts whole idle days', () => {
    process.env.TZ = 'Europe/Moscow';
    expect(shortDate('2026-12-14T22:00:00.000Z')).toBe('15 дек.');
    expect(shortDate('2026-05-04T12:00:00.000Z')).toBe('4 мая');
    expect(shortDateTime('2026-12-14T06:05:00.000Z')).toBe('14 дек., 09:05');
    expect(shortDate(null)).toBe('—');
    expect(shortDateTime('nonsense')).toBe('—');
    expect(daysSince(shifted(-7 * DAY - 1), new Date(NOW))).toBe(7);
    expect(daysSince(shifted(-DAY + 1), new Date(NOW))).toBe(0);
  });
});

const SEED: Seed = {
  User: [{ id: 'u-owner', name: 'Ольга' }],
  Project: [{ id: 'p1', name: 'Сайт' }],
  Task: [
    { id: 'over', title: 'Просроченная', status: 'TODO', priority: 'HIGH', dueDate: '2026-12-14T22:00:00.000Z', assigneeIds: '["u-owner"]', projectId: 'p1' },
    { id: 'today', title: 'Сегодняшняя', status: 'IN_PROGRESS', priority: 'ODD', dueDate: '2026-12-15T20:00:00.000Z', assigneeIds: '["u-owner","u-2"]' },
    { id: 'tomorrow', title: 'Завтрашняя', status: 'TODO', dueDate: '2026-12-16T00:00:00.000Z', assigneeIds: '["u-owner"]' },
    { id: 'others', title: 'Чужая', status: 'TODO', dueDate: '2026-12-15T10:00:00.000Z', assigneeIds: '["u-2"]' },
    { id: 'done', title: 'Сделанная', status: 'DONE', dueDate: '2026-12-15T10:00:00.000Z', assigneeIds: '["u-owner"]' },
    { id: 'nobody', title: 'Ничья', status: 'TODO', dueDate: '2026-12-15T10:00:00.000Z' },
    { id: 'later', title: 'На потом', status: 'TODO', assigneeIds: '["u-owner"]' },
  ],
  TaskReminder: [
    { id: 'r6', taskId: 'later', remindAt: shifted(6 * DAY), notified: 0 },
    { id: 'r8', taskId: 'later', remindAt: shifted(8 * DAY), notified: 0 },
    { id: 'rpast', taskId: 'over', remindAt: shifted(-3_600_000), notified: null },
    { id: 'rnotified', taskId: 'later', remindAt: shifted(DAY), notified: 1 },
    { id: 'rdone', taskId: 'done', remindAt: shifted(DAY), notified: 0 },
    { id: 'rothers', taskId: 'others', remindAt: shifted(DAY), notified: 0 },
  ],
  Stage: [
    { id: 's-open', name: 'Переговоры', type: 'OPEN' },
    { id: 's-won', name: 'Выиграна', type: 'WON' },
  ],
  Deal: [
    { id: 'stale', title: 'Застрявшая', ownerId: 'u-owner', stageId: 's-open', budget: 150000, budgetCurrency: 'RUB', updatedAt: shifted(-7 * DAY - 1) },
    { id: 'exact', title: 'Ровно неделя', ownerId: 'u-owner', stageId: 's-open', updatedAt: shifted(-7 * DAY) },
    { id: 'won', title: 'Выигранная', ownerId: 'u-owner', stageId: 's-won', updatedAt: shifted(-30 * DAY) },
    { id: 'nostage', title: 'Без этапа', ownerId: 'u-owner', budget: 10, budgetCurrency: 'USD', updatedAt: shifted(-20 * DAY) },
    { id: 'others', title: 'Чужая сделка', ownerId: 'u-2', stageId: 's-open', updatedAt: shifted(-30 * DAY) },
  ],
};

describe('my day view', () => {
  it('lists my overdue and today tasks by UTC days, the week of reminders and deals standing still', async () => {
    process.env.TZ = 'Europe/Moscow';
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(NOW));
    const view = await renderSection(mydaySection, { seed: SEED });

    const tasks = await screen.findByRole('region', { name: 'Задачи на сегодня' });
    const taskLines = within(tasks).getAllByRole('listitem').map((line) => line.textContent);
    expect(taskLines).toEqual(['ПросроченнаяСайт · Высокийпросрочено 15 дек.', 'СегодняшняяЛичное · ODD15 дек.']);
    expect(within(tasks).getByText('2')).toBeTruthy();

    const reminders = screen.getByRole('region', { name: 'Напоминания' });
    expect(within(reminders).getAllByRole('listitem').map((line) => line.textContent)).toEqual(['Просроченная15 дек., 09:00', 'На потом21 дек., 10:00']);

    const deals = screen.getByRole('region', { name: 'Сделки без движения' });
    expect(within(deals).getAllByRole('listitem').map((line) => line.textContent)).toEqual([
      'Без этапа— · 10 USD20 дн. назад',
      `ЗастрявшаяПереговоры · ${formatMoney(150000, 'RUB')}7 дн. назад`,
    ]);

    fireEvent.click(within(deals).getByText('Застрявшая'));
    fireEvent.click(within(reminders).getByText('На потом'));
    expect(view.navigations).toEqual([
      { section: 'deals', id: 'stale' },
      { section: 'tasks', id: 'later' },
    ]);

    fireEvent.click(within(tasks).getAllByRole('button', { name: 'Отметить выполненной' })[0]);
    await screen.findByText('Задача выполнена');
    await waitFor(() => expect(within(screen.getByRole('region', { name: 'Задачи на сегодня' })).getAllByRole('listitem')).toHaveLength(1));
    expect(await view.db.getAll('SELECT status, completedAt, updatedAt FROM "Task" WHERE id = ?', ['over'])).toEqual([
      { status: 'DONE', completedAt: NOW, updatedAt: NOW },
    ]);
  });

  it('shows the clear day when nothing is due, and settles however often it is drawn', async () => {
    let commits = 0;
    function Counted(props: SectionViewProps) {
      return (
        <Profiler id="myday" onRender={() => (commits += 1)}>
          <MyDayView {...props} />
        </Profiler>
      );
    }
    const view = await renderSection(Counted, { seed: { Task: [{ id: 'x', title: 'Чужая', status: 'TODO', dueDate: '2000-01-01T00:00:00.000Z', assigneeIds: '["u-2"]' }] } });
    await screen.findByText('На сегодня всё чисто');
    for (let pass = 0; pass < 5; pass += 1) view.retarget(undefined);
    // Settled: 400 ms without a commit. A loaded machine may answer the last reads late, so it
    // waits up to 8 s for such a pause; a view that keeps drawing itself never has one.
    let settled = -1;
    for (let pause = 0; pause < 20 && settled !== commits; pause += 1) {
      settled = commits;
      await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    }
    expect(commits).toBe(settled);
    expect(settled).toBeLessThanOrEqual(12);
  });
});
