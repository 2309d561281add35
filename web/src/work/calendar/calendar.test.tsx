// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderSection } from '../../test/renderSection';
import { gridStart, monthGrid, monthTitle, priorityDot } from './calendar.logic';
import { calendarSection } from './section';

const originalZone = process.env.TZ;
afterEach(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

describe.each(['UTC', 'Europe/Moscow', 'America/New_York', 'Pacific/Kiritimati', 'Pacific/Pago_Pago'])('the grid under TZ=%s', (zone) => {
  it.each([
    // [a day of the month, the grid's first day, its last day]
    ['2026-06-15', '2026-06-01', '2026-07-12'], // the 1st is a Monday: the grid starts on it
    ['2026-03-15', '2026-02-23', '2026-04-05'], // the 1st is a Sunday: six days earlier
    ['2026-12-15', '2026-11-30', '2027-01-10'],
    ['2027-02-01', '2027-02-01', '2027-03-14'],
  ])('a month with %s starts on %s and ends on %s', (inMonth, first, last) => {
    process.env.TZ = zone;
    const [year, month, date] = inMonth.split('-').map(Number);
    const shown = new Date(year, month - 1, date);
    const days = monthGrid(shown);
    expect(days).toHaveLength(42);
    expect(days[0].day).toBe(first);
    expect(days[41].day).toBe(last);
    expect(gridStart(shown).getDay()).toBe(1);
    // Each day runs from its local midnight to the next one, around clock changes too.
    for (const day of days) expect(new Date(day.from).getHours()).toBe(0);
    for (let index = 1; index < days.length; index += 1) expect(days[index].from).toBe(days[index - 1].to);
    expect(days.filter((day) => day.inMonth).map((day) => day.date)[0]).toBe(1);
  });
});

describe('calendar texts', () => {
  it('names the month and colours the dots', () => {
    expect(monthTitle(new Date(2026, 11, 1))).toBe('Декабрь 2026');
    expect(priorityDot('URGENT')).toBe('bg-rose-500');
    expect(priorityDot('LOW')).toBe('bg-slate-400');
    expect(priorityDot(null)).toBe(priorityDot('MEDIUM'));
    expect(priorityDot('ODD')).toBe(priorityDot('MEDIUM'));
  });
});

describe('calendar view', () => {
  const now = new Date();
  const at = (date: number, hours: number) => new Date(now.getFullYear(), now.getMonth(), date, hours).toISOString();
  const dayText = (date: number) => {
    const day = new Date(now.getFullYear(), now.getMonth(), date);
    return `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  };
  const cell = (date: number) => document.querySelector(`[data-day="${dayText(date)}"]`) as HTMLElement;

  it('shows three tasks a day with the count and "+N ещё", hides done ones, and filters to mine', async () => {
    const view = await renderSection(calendarSection, {
      seed: {
        Task: [
          { id: 'a', title: 'Первая', priority: 'URGENT', status: 'TODO', dueDate: at(10, 9), assigneeIds: '["u-owner"]' },
          { id: 'b', title: 'Вторая', priority: 'HIGH', status: 'TODO', dueDate: at(10, 10) },
          { id: 'c', title: 'Третья', status: 'TODO', dueDate: at(10, 11), assigneeIds: '["u-owner"]' },
          { id: 'd', title: 'Четвёртая', status: 'TODO', dueDate: at(10, 12) },
          { id: 'e', title: 'Пятая', status: 'TODO', dueDate: at(10, 13) },
          { id: 'f', title: 'Шестая', status: 'DONE', dueDate: at(10, 14), assigneeIds: '["u-owner"]' },
          // Late in the evening stays on its local day, whatever the UTC date.
          { id: 'g', title: 'Вечерняя', status: 'TODO', dueDate: at(11, 23), parentId: 'a' },
          // Due at the very midnight that opens a day: that day, not the one before.
          { id: 'h', title: 'Полночная', status: 'TODO', dueDate: at(13, 0) },
        ],
      },
    });
    await screen.findByText('Первая');
    const tenth = cell(10);
    expect(within(tenth).getAllByRole('button').map((button) => button.textContent)).toEqual(['Первая', 'Вторая', 'Третья']);
    expect(within(tenth).getByText('5')).toBeTruthy();
    expect(within(tenth).getByText('+2 ещё')).toBeTruthy();
    expect(within(tenth).getAllByRole('button')[0].getAttribute('title')).toBe('Первая · Срочно');
    expect(within(cell(11)).getByText('Вечерняя')).toBeTruthy();
    expect(within(cell(13)).getByText('Полночная')).toBeTruthy();
    expect(within(cell(12)).queryByText('Полночная')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Скрыть готовые' }));
    await waitFor(() => expect(within(cell(10)).getByText('6')).toBeTruthy());
    expect(within(cell(10)).getByText('+3 ещё')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Мои' }));
    await waitFor(() => expect(within(cell(10)).getAllByRole('button').map((button) => button.textContent)).toEqual(['Первая', 'Третья', 'Шестая']));
    expect(within(cell(10)).queryByText(/ещё/)).toBeNull();
    expect(within(cell(10)).getByText('Шестая').className).toContain('line-through');
    expect(within(cell(11)).queryByText('Вечерняя')).toBeNull();

    fireEvent.click(within(cell(10)).getByText('Третья'));
    expect(view.navigations).toEqual([{ section: 'tasks', id: 'c' }]);
  });

  it('marks today and moves between months', async () => {
    await renderSection(calendarSection, { seed: { Task: [{ id: 'n', title: 'В следующем', status: 'TODO', dueDate: new Date(now.getFullYear(), now.getMonth() + 1, 20, 12).toISOString() }] } });
    const title = monthTitle(new Date(now.getFullYear(), now.getMonth(), 1));
    expect(screen.getByText(title)).toBeTruthy();
    expect(document.querySelectorAll('[data-today="true"]')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Следующий месяц' }));
    await screen.findByText('В следующем');
    expect(screen.getByText(monthTitle(new Date(now.getFullYear(), now.getMonth() + 1, 1)))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Сегодня' }));
    expect(screen.getByText(title)).toBeTruthy();
  });
});
