// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderSection } from '../../test/renderSection';
import { formatHours, loadOf } from './workload.logic';
import { workloadSection } from './section';

describe('load bands', () => {
  it.each([
    [40, 100, 100, 'warning'],
    [44, 110, 100, 'destructive'],
    [32, 80, 80, 'success'],
    [32.4, 81, 81, 'warning'], // above 0.8 before rounding
    [0, 0, 0, 'success'],
    [100, 250, 100, 'destructive'],
  ])('%s h → %s %%, bar %s %%, %s', (hours, percent, width, tone) => {
    expect(loadOf(hours)).toEqual({ percent, width, tone });
  });

  it('shows hours to one decimal', () => {
    expect(formatHours(6)).toBe('6 ч');
    expect(formatHours(7.46)).toBe('7,5 ч');
  });
});

const card = (name: string) => screen.getByText(name, { selector: 'span' }).closest('[data-slot="workload-card"]') as HTMLElement;
const cardNames = () => [...document.querySelectorAll('[data-slot="workload-card"] [data-slot="bucket-name"]')].map((node) => node.textContent);

describe('workload view', () => {
  it('spreads tasks over their assignees and sums them per member', async () => {
    await renderSection(workloadSection, {
      seed: {
        User: [
          { id: 'u-anna', name: 'Анна', email: 'anna@x', isActive: 1 },
          { id: 'u-boris', name: '', email: 'boris@x', isActive: null },
          { id: 'u-vera', name: 'Вера', isActive: 0 },
          { id: 'u-idle', name: 'Гоша', isActive: 1 },
        ],
        Task: [
          // A parent of 10 h with two subtasks of 3 h: Anna carries 6 h, nothing unestimated.
          { id: 'epic', title: 'Эпик', status: 'TODO', estimateHours: 10, assigneeIds: '["u-anna"]', createdAt: '2026-01-01T00:00:00.000Z' },
          { id: 's1', title: 'Под 1', status: 'TODO', parentId: 'epic', estimateHours: 3, assigneeIds: '["u-anna"]', createdAt: '2026-01-02T00:00:00.000Z' },
          { id: 's2', title: 'Под 2', status: 'DONE', parentId: 'epic', estimateHours: 3, assigneeIds: '["u-anna"]', createdAt: '2026-01-03T00:00:00.000Z' },
          { id: 's3', title: 'Под 3', status: 'IN_PROGRESS', parentId: 'epic', estimateHours: 3, assigneeIds: '["u-anna"]', createdAt: '2026-01-04T00:00:00.000Z' },
          // Two members in a brace list: the full 8 h to each.
          { id: 'pair', title: 'Парная', status: 'TODO', estimateHours: 8, assigneeIds: '{"u-anna","u-boris"}', createdAt: '2026-01-05T00:00:00.000Z' },
          // A bare id, unestimated.
          { id: 'bare', title: 'Без оценки', status: 'TODO', assigneeIds: 'u-boris', createdAt: '2026-01-06T00:00:00.000Z' },
          // A deactivated member is a former one.
          { id: 'gone', title: 'Старая', status: 'TODO', estimateHours: 44, assigneeIds: '["u-vera"]', createdAt: '2026-01-07T00:00:00.000Z' },
          // Nobody, broken JSON, and an empty list all go to the unassigned bucket.
          { id: 'none', title: 'Ничья', status: 'TODO', estimateHours: 2, assigneeIds: null, createdAt: '2026-01-08T00:00:00.000Z' },
          { id: 'broken', title: 'Сломанная', status: 'TODO', estimateHours: 1, assigneeIds: '[u-anna', createdAt: '2026-01-09T00:00:00.000Z' },
          { id: 'empty', title: 'Пустая', status: 'TODO', estimateHours: 1, assigneeIds: '[]', createdAt: '2026-01-10T00:00:00.000Z' },
          // Done tasks carry nothing.
          { id: 'done', title: 'Готовая', status: 'DONE', estimateHours: 100, assigneeIds: '["u-idle"]', createdAt: '2026-01-11T00:00:00.000Z' },
        ],
      },
    });

    await screen.findByText('Бывший сотрудник');
    expect(cardNames()).toEqual(['Бывший сотрудник', 'Анна', 'boris@x', 'Без исполнителя']);

    const former = card('Бывший сотрудник');
    expect(within(former).getByText('44 ч')).toBeTruthy();
    expect(within(former).getByText('1 задач · 110%')).toBeTruthy();
    expect(within(former).getByRole('progressbar').getAttribute('data-tone')).toBe('destructive');

    const anna = card('Анна');
    expect(within(anna).getByText('14 ч')).toBeTruthy(); // 0 (epic) + 3 + 3 (subtasks) + 8 (pair)
    expect(within(anna).getByText('4 задач · 35%')).toBeTruthy();
    expect(within(anna).queryByText(/без оценки/)).toBeNull();

    const boris = card('boris@x');
    expect(within(boris).getByText('8 ч')).toBeTruthy();
    expect(within(boris).getByText('без оценки: 1')).toBeTruthy();

    const nobody = card('Без исполнителя');
    expect(within(nobody).getByText('4 ч')).toBeTruthy();
    expect(within(nobody).getByText('3 задач · 10%')).toBeTruthy();
    expect(screen.queryByText('Гоша')).toBeNull();
  });

  it('opens a card onto its tasks in deadline order, and a task opens on the board', async () => {
    const view = await renderSection(workloadSection, {
      seed: {
        User: [{ id: 'u-anna', name: 'Анна', isActive: 1 }],
        Project: [{ id: 'p1', name: 'Сайт' }],
        Task: [
          { id: 'late', title: 'Поздняя', status: 'IN_PROGRESS', priority: 'HIGH', dueDate: '2026-12-20T09:00:00.000Z', estimateHours: 2.5, projectId: 'p1', assigneeIds: '["u-anna"]' },
          { id: 'undated', title: 'Без срока', status: 'TODO', priority: 'LOW', estimateHours: 0, assigneeIds: '["u-anna"]' },
        ],
      },
    });
    fireEvent.click(await screen.findByText('Анна'));
    const lines = await screen.findAllByRole('button', { name: /Поздняя|Без срока/ });
    expect(lines.map((line) => line.textContent)).toEqual([
      'Без срокаЛичное · К выполнению · Низкий—',
      'ПоздняяСайт · В работе · Высокий2,5 ч · 20 дек.',
    ]);
    fireEvent.click(lines[1]);
    expect(view.navigations).toEqual([{ section: 'tasks', id: 'late' }]);
  });

  it('shows the empty state without open tasks', async () => {
    await renderSection(workloadSection, { seed: { Task: [{ id: 't', title: 'Готовая', status: 'DONE' }] } });
    await screen.findByText('Открытых задач нет');
    await waitFor(() => expect(screen.getByText('Загрузка считается по невыполненным задачам с оценкой в часах.')).toBeTruthy());
  });
});
