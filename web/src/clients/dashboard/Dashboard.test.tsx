// @vitest-environment jsdom
import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderSection, TEST_USER } from '../../test/renderSection';
import { dashboardSection } from './section';

const now = new Date();
const iso = (ms: number) => new Date(now.getTime() + ms).toISOString();
const DAY = 86_400_000;
const me = TEST_USER.id;

describe('the dashboard over a seeded workspace', () => {
  it('adds only my won roubles to my revenue, every currency to the month tile, and lists what needs attention', async () => {
    await renderSection(dashboardSection, {
      seed: {
        User: [{ id: me, email: TEST_USER.email, monthlyRevenueGoal: 1_000_000 }],
        Stage: [
          { id: 's-open', name: 'Переговоры', probability: 0.5, pipelineId: 'p1', order: 1 },
          { id: 's-won', name: 'Успех', probability: 1, pipelineId: 'p1', order: 2 },
        ],
        Deal: [
          { id: 'd-mine', title: 'Мой выигрыш', budget: 400_000, budgetCurrency: 'RUB', ownerId: me, wonAt: iso(0), closedAt: iso(0), stageId: 's-won' },
          { id: 'd-usd', title: 'Долларовая', budget: 1500, budgetCurrency: 'USD', ownerId: me, wonAt: iso(0), closedAt: iso(0), stageId: 's-won' },
          { id: 'd-other', title: 'Чужая', budget: 100_000, budgetCurrency: 'RUB', ownerId: 'u-2', wonAt: iso(0), closedAt: iso(0), stageId: 's-won' },
          { id: 'd-open', title: 'Открытая', budget: 200_000, budgetCurrency: 'RUB', ownerId: me, stageId: 's-open', stageChangedAt: iso(-10 * DAY), expectedCloseAt: iso(2 * DAY), updatedAt: iso(0) },
        ],
        Task: [
          { id: 't-over', title: 'Просроченная', status: 'TODO', dueDate: iso(-3 * DAY) },
          { id: 't-sub', title: 'Подзадача', status: 'TODO', parentId: 't-over', dueDate: iso(-3 * DAY) },
          { id: 't-done', title: 'Готовая', status: 'DONE', dueDate: iso(-3 * DAY) },
          { id: 't-null', title: 'Без статуса', status: null },
        ],
        Lead: [{ id: 'l-1', name: null, email: null, status: 'NEW', createdAt: iso(0) }],
      },
    });
    // Each block reads its own queries, answered one after another: wait until all are in.
    await waitFor(() => {
      const revenue = screen.getByText('Выручка за месяц');
      const box = revenue.closest('[data-slot="revenue-box"]') as HTMLElement;
      expect(within(box).getByText('₽400 тыс.')).toBeTruthy();
      expect(within(box).getByText('из ₽1 млн · 40%')).toBeTruthy();

      const tiles = Object.fromEntries(
        [...document.querySelectorAll('[data-slot="dashboard-tile"]')].map((tile) => [tile.children[0].textContent, tile.children[1].textContent]),
      );
      expect(tiles).toEqual({ 'Открытые сделки': '1', 'Открытые задачи': '2', 'Новые лиды': '1', 'Выиграно за месяц': '₽500\u00a0тыс. · $1,5\u00a0тыс.' });

      expect(screen.getByText('₽100 тыс.')).toBeTruthy(); // the forecast: 200 000 × 0.5
      expect(screen.getByText('Просроченная')).toBeTruthy();
      expect(screen.queryByText('Подзадача')).toBeNull();
      expect(screen.getAllByText('Открытая').length).toBe(3); // closing this week, stale, recent
      expect(screen.getByText('10 дн')).toBeTruthy();
      expect(screen.getByText('Без имени')).toBeTruthy();
    });
  });

  it('an empty workspace shows the calm texts, no forecast and no goal', async () => {
    await renderSection(dashboardSection, { user: { name: 'Анна' } });
    await waitFor(() => {
      expect(screen.getByText('На сегодня всё под контролем — задач с истёкшим сроком нет.')).toBeTruthy();
      expect(screen.getByText('Нет зависших сделок — всё движется.')).toBeTruthy();
      expect(screen.getByText('Сделок пока нет.')).toBeTruthy();
      expect(screen.getByText('Цель месяца не задана')).toBeTruthy();
      expect(screen.queryByText('Прогноз воронки')).toBeNull();
      expect(screen.queryByText('К закрытию на неделе')).toBeNull();
      expect(screen.getByText('Владелец')).toBeTruthy();
    });
  });
});
