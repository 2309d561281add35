// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SectionViewProps } from '../../frame/navigation';
import type { Database } from '../../store/database';
import { renderSection } from '../../test/renderSection';
import { tasksSection } from '../tasks/section';
import { RunningTimers } from './RunningTimers';
import { TaskTimeSection } from './TaskTimeSection';
import { timerKey } from './time.logic';
import { refreshTimers } from './timerStore';

const NOW = new Date('2026-12-15T07:00:00.000Z');

beforeEach(() => {
  localStorage.clear();
  refreshTimers();
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
  refreshTimers();
});

/** The panel's time section of t1 and, apart from it, the header's timers: as on screen. */
function PanelAndHeader({ onNavigate }: SectionViewProps) {
  return (
    <>
      <header>
        <RunningTimers onNavigate={onNavigate} />
      </header>
      <main>
        <TaskTimeSection taskId="t1" />
      </main>
    </>
  );
}

const SEED = { Task: [{ id: 't1', title: 'Вёрстка', status: 'TODO', estimateHours: 1.5 }] };
const panel = () => screen.getByRole('main');
const caption = () => panel().querySelector('h4')?.textContent;
const entries = (db: Database) =>
  db.getAll('SELECT durationSeconds, isManual, startedAt, endedAt, userId, createdAt, updatedAt FROM "TimeLog" ORDER BY createdAt');

describe('time section of a task', () => {
  it('records nothing for a run under half a second', async () => {
    const view = await renderSection(PanelAndHeader, { seed: SEED });
    fireEvent.click(await within(panel()).findByRole('button', { name: 'Старт таймера' }));
    expect(localStorage.getItem(timerKey('t1'))).not.toBeNull();
    expect(within(panel()).getByText('идёт запись…')).toBeTruthy();
    fireEvent.click(within(panel()).getByRole('button', { name: /^Стоп · 00:00/ }));
    await within(panel()).findByRole('button', { name: 'Старт таймера' });
    expect(localStorage.getItem(timerKey('t1'))).toBeNull();
    expect(screen.queryByRole('button', { name: 'Идущие таймеры' })).toBeNull();
    // Minutes typed after the stop are written after whatever the stop wrote.
    fireEvent.change(within(panel()).getByPlaceholderText('Минут (вручную)…'), { target: { value: '5' } });
    fireEvent.click(within(panel()).getByRole('button', { name: 'Списать' }));
    const logged = () => view.db.getAll('SELECT durationSeconds, isManual FROM "TimeLog"');
    await waitFor(async () => expect(await logged()).not.toEqual([]));
    expect(await logged()).toEqual([{ durationSeconds: 300, isManual: 1 }]);
  });

  it('picks up a timer left running an hour ago and stops it from the header', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const started = new Date(NOW.getTime() - 3_600_000).toISOString();
    localStorage.setItem(timerKey('t1'), started);
    refreshTimers();
    const view = await renderSection(PanelAndHeader, { seed: SEED });

    expect(await within(panel()).findByRole('button', { name: 'Стоп · 1:00:00' })).toBeTruthy();
    const header = screen.getByRole('banner');
    const pill = await within(header).findByRole('button', { name: 'Идущие таймеры' });
    await waitFor(() => expect(pill.textContent).toBe('Вёрстка1:00:00'));

    fireEvent.click(pill);
    const list = await screen.findByRole('list', { name: 'Идущие таймеры' });
    fireEvent.click(within(list).getByText('Вёрстка'));
    expect(view.navigations).toEqual([{ section: 'tasks', id: 't1' }]);
    fireEvent.click(within(list).getByRole('button', { name: 'Остановить таймер: Вёрстка' }));

    await within(panel()).findByRole('button', { name: 'Старт таймера' });
    expect(within(header).queryByRole('button', { name: 'Идущие таймеры' })).toBeNull();
    await waitFor(() => expect(caption()).toBe('Время · всего 1 ч 0 мин1ч / 1.5ч'));
    expect(await entries(view.db)).toEqual([
      { durationSeconds: 3600, isManual: 0, startedAt: started, endedAt: NOW.toISOString(), userId: 'u-owner', createdAt: NOW.toISOString(), updatedAt: NOW.toISOString() },
    ]);
  });

  it('lists every running timer in the header, latest first on the button, and skips unreadable starts', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    localStorage.setItem(timerKey('t1'), new Date(NOW.getTime() - 600_000).toISOString());
    localStorage.setItem(timerKey('t2'), new Date(NOW.getTime() - 65_000).toISOString());
    localStorage.setItem(timerKey('t3'), 'вчера');
    refreshTimers();
    await renderSection(PanelAndHeader, { seed: { Task: [...SEED.Task, { id: 't2', title: 'Созвон' }, { id: 't3', title: 'Сломанный' }] } });
    const pill = await within(screen.getByRole('banner')).findByRole('button', { name: 'Идущие таймеры' });
    await waitFor(() => expect(pill.textContent).toBe('Созвон01:05+1'));
    fireEvent.click(pill);
    const list = await screen.findByRole('list', { name: 'Идущие таймеры' });
    expect(within(list).getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Вёрстка10:00Стоп', 'Созвон01:05Стоп']);
  });

  it('logs typed minutes and turns the fact red once it passes the estimate', async () => {
    const view = await renderSection(PanelAndHeader, { seed: SEED });
    const field = await within(panel()).findByPlaceholderText('Минут (вручную)…');
    for (const typed of ['abc', '0', '-5']) {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.click(within(panel()).getByRole('button', { name: 'Списать' }));
    }
    fireEvent.change(field, { target: { value: '90' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(caption()).toBe('Время · всего 1 ч 30 мин1.5ч / 1.5ч'));
    expect((field as HTMLInputElement).value).toBe('');
    expect(panel().querySelector('[data-slot="fact-estimate"]')?.getAttribute('data-over')).toBe('false');

    fireEvent.change(field, { target: { value: '5' } });
    fireEvent.click(within(panel()).getByRole('button', { name: 'Списать' }));
    await waitFor(() => expect(caption()).toBe('Время · всего 1 ч 35 мин1.6ч / 1.5ч'));
    const fact = panel().querySelector('[data-slot="fact-estimate"]') as HTMLElement;
    expect(fact.getAttribute('data-over')).toBe('true');
    expect(fact.className).toContain('text-destructive');
    expect(fact.getAttribute('title')).toBe('Факт / оценка (списано / план)');
    expect(await view.db.getAll('SELECT durationSeconds, isManual, startedAt, endedAt, taskId FROM "TimeLog" ORDER BY durationSeconds')).toEqual([
      { durationSeconds: 300, isManual: 1, startedAt: null, endedAt: null, taskId: 't1' },
      { durationSeconds: 5400, isManual: 1, startedAt: null, endedAt: null, taskId: 't1' },
    ]);
  });

  it('without a signed-in user, stopping drops the run and typing logs nothing', async () => {
    localStorage.setItem(timerKey('t1'), new Date(Date.now() - 60_000).toISOString());
    refreshTimers();
    const view = await renderSection(PanelAndHeader, { seed: SEED, user: null });
    fireEvent.click(await within(panel()).findByRole('button', { name: /^Стоп · 01:0/ }));
    await within(panel()).findByRole('button', { name: 'Старт таймера' });
    expect(localStorage.getItem(timerKey('t1'))).toBeNull();
    fireEvent.change(within(panel()).getByPlaceholderText('Минут (вручную)…'), { target: { value: '30' } });
    fireEvent.click(within(panel()).getByRole('button', { name: 'Списать' }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(await entries(view.db)).toEqual([]);
  });

  it('stands in the task board’s details panel, between reminders and comments', async () => {
    await renderSection(tasksSection, { seed: SEED, openTarget: { id: 't1', n: 1 } });
    const details = await waitFor(() => {
      const found = document.querySelector('[data-slot="task-details"]');
      if (!found) throw new Error('no details panel yet');
      return found as HTMLElement;
    });
    await waitFor(() =>
      expect([...details.querySelectorAll('h4')].map((node) => node.textContent).slice(-3)).toEqual(['Напоминания', 'Время · всего 0 мин0ч / 1.5ч', 'Комментарии']),
    );
    expect(within(details).getByRole('button', { name: 'Старт таймера' })).toBeTruthy();
  });
});
