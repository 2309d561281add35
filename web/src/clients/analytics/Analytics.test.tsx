// @vitest-environment jsdom
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderSection } from '../../test/renderSection';
import { analyticsSection } from './section';

const report = (title: string) => screen.getByRole('region', { name: title });
const rows = (title: string) => [...report(title).querySelectorAll('[data-slot="bar-row"]')].map((row) => row.textContent);

describe('analytics over a seeded workspace', () => {
  it('draws the six reports from SQL and narrows the period reports to the chosen period', async () => {
    const old = '2020-03-10T10:00:00.000Z';
    const recent = new Date().toISOString();
    await renderSection(analyticsSection, {
      seed: {
        Pipeline: [
          { id: 'p-other', name: 'Другая', isDefault: 0, order: 0 },
          { id: 'p-main', name: 'Основная', isDefault: 1, order: 1 },
        ],
        Stage: [
          { id: 's1', name: 'Новые', order: 1, pipelineId: 'p-main' },
          { id: 's2', name: 'Переговоры', order: 2, pipelineId: 'p-main' },
          { id: 's-x', name: 'Чужая стадия', order: 1, pipelineId: 'p-other' },
        ],
        Deal: [
          { id: 'd1', stageId: 's1', createdAt: recent },
          { id: 'd2', stageId: 's1', createdAt: recent },
          { id: 'w1', wonAt: recent, closedAt: recent, createdAt: recent, budget: 1_000_000, budgetCurrency: 'RUB' },
          { id: 'w2', wonAt: recent, closedAt: recent, createdAt: recent, budget: 2000, budgetCurrency: 'USD' },
          { id: 'w3', wonAt: old, closedAt: old, createdAt: '2020-03-01T10:00:00.000Z', budget: 500_000, budgetCurrency: 'RUB' },
          { id: 'l1', closedAt: recent, lostReason: '  ', budget: 300, budgetCurrency: 'RUB' },
          { id: 'l2', closedAt: old, lostReason: 'Дорого' },
        ],
        Lead: [
          { id: 'a', source: 'WEBSITE', status: 'CONVERTED', createdAt: recent },
          { id: 'b', source: 'WEBSITE', status: 'NEW', createdAt: recent },
          { id: 'c', source: 'MARS', status: 'NEW', createdAt: old },
        ],
        Project: [{ id: 'pr', name: 'Сайт' }],
        Task: [{ id: 't', title: 'Вёрстка', projectId: 'pr' }],
        TimeLog: [
          { id: 'tl1', taskId: 't', durationSeconds: 36_000 },
          { id: 'tl2', taskId: null, durationSeconds: 9000 },
        ],
      },
    });
    await screen.findByRole('region', { name: 'Воронка продаж' });
    expect(rows('Воронка продаж')).toEqual(['Новые2', 'Переговоры0']);
    expect(within(report('Конверсия')).getByText('60%')).toBeTruthy(); // 3 won, 2 lost over all time
    expect(rows('Причины проигрыша')).toEqual(['— не указана —1', 'Дорого1']);
    expect(rows('Лиды по источникам')).toEqual(['Сайт2 · 50%', 'MARS1 · 0%']);
    expect(rows('Время по проектам')).toEqual(['Сайт10 ч', '— без проекта —2.5 ч']);
    expect(rows('Выручка по месяцам').at(-1)).toBe('март 20 г.₽500\u00a0тыс.');

    fireEvent.click(screen.getByRole('button', { name: 'Месяц' }));
    await within(report('Конверсия')).findByText('67%'); // 2 won, 1 lost this month
    expect(within(report('Конверсия')).getByText('Выиграно: 2 · ₽1 млн · $2 тыс.')).toBeTruthy();
    expect(rows('Причины проигрыша')).toEqual(['— не указана —1']);
    expect(rows('Лиды по источникам')).toEqual(['Сайт2 · 50%']);
    expect(rows('Воронка продаж')).toEqual(['Новые2', 'Переговоры0']); // the funnel ignores the period
  });

  it('an empty workspace says there is no data in every report', async () => {
    await renderSection(analyticsSection);
    await screen.findByRole('region', { name: 'Воронка продаж' });
    expect(screen.getAllByText('Пока нет данных.')).toHaveLength(6);
  });
});
