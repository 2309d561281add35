// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderSection, type Seed } from '../../test/renderSection';
import { leadsSection } from './section';

const seed: Seed = {
  User: [{ id: 'u-owner', organizationId: 'org-1' }],
  Pipeline: [{ id: 'p1', name: 'Основная', isDefault: 1, order: 0 }],
  Stage: [{ id: 's1', name: 'Новые', order: 0, pipelineId: 'p1' }],
  Lead: [
    { id: 'l-1', name: 'Ирина Кедрова', email: 'irina@kedr.ru', source: 'WEBSITE', status: 'NEW', campaign: 'Весна', score: 7, createdAt: '2026-12-02T10:00:00.000Z' },
    { id: 'l-2', name: null, email: null, phone: null, source: 'PHONE', status: 'QUALIFIED', createdAt: '2026-12-01T10:00:00.000Z' },
  ],
};

describe('the leads section', () => {
  it('lists, filters by status and search, and converts a lead into a deal', async () => {
    const view = await renderSection(leadsSection, { seed });
    await screen.findByText('Ирина Кедрова');
    expect(screen.getByText('Лидов: 2')).toBeTruthy();
    expect(screen.getByText('Без имени')).toBeTruthy();
    expect(screen.getByText('irina@kedr.ru · WEBSITE')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Поиск лидов…'), { target: { value: 'ИРИНА' } });
    await waitFor(() => expect(screen.queryByText('Без имени')).toBeNull());
    expect(screen.getByText('Лидов: 2')).toBeTruthy(); // the header counts every lead

    const row = screen.getByText('Ирина Кедрова').closest('[data-slot="lead-row"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Конвертировать в сделку' }));
    await screen.findByText('Лид сконвертирован в сделку');
    const deal = await view.db.getOptional<{ id: string; stageId: string }>('SELECT id, "stageId" FROM "Deal"');
    expect(deal?.stageId).toBe('s1');
    const openDeal = await within(row).findByRole('button', { name: /Сделка/ });
    fireEvent.click(openDeal);
    expect(view.navigations.at(-1)).toEqual({ section: 'deals', id: deal?.id });
  });

  it('the bulk delete asks first, and then takes every selected lead, also one the search hides', async () => {
    const view = await renderSection(leadsSection, { seed });
    await screen.findByText('Ирина Кедрова');
    // The count of listed leads stands beside the checkbox too.
    expect(within(screen.getByRole('checkbox', { name: 'Выбрать все (2)' }).parentElement!).getByText('Выбрать все (2)')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все (2)' }));
    await screen.findByText('Выбрано: 2');
    fireEvent.change(screen.getByPlaceholderText('Поиск лидов…'), { target: { value: 'Ирина' } });
    await waitFor(() => expect(screen.queryByText('Без имени')).toBeNull());

    fireEvent.click(within(screen.getByText('Выбрано: 2').parentElement!).getByRole('button', { name: 'Удалить' }));
    const confirm = await screen.findByRole('dialog', { name: 'Удалить лиды (2)?' });
    expect(await view.db.getAll('SELECT id FROM "Lead" ORDER BY id')).toEqual([{ id: 'l-1' }, { id: 'l-2' }]);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Удалить' }));
    await screen.findByText('Удалено лидов: 2');
    expect(await view.db.getAll('SELECT id FROM "Lead"')).toEqual([]);
  });

  it('the editor warns of look-alikes after a pause and refuses a lead without name and e-mail', async () => {
    const view = await renderSection(leadsSection, { seed });
    await screen.findByText('Ирина Кедрова');
    fireEvent.click(screen.getByRole('button', { name: 'Новый лид' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await screen.findByText('Укажите имя или email лида');

    fireEvent.change(within(dialog).getByLabelText('Email'), { target: { value: ' IRINA@kedr.ru ' } });
    const warning = await within(dialog).findByText('Похоже, такой контакт уже есть', undefined, { timeout: 3000 });
    expect(warning.closest('[data-slot="duplicate-warning"]')?.textContent).toContain('Ирина Кедрова · Лид · irina@kedr.ru');

    fireEvent.change(within(dialog).getByLabelText('Имя'), { target: { value: 'Пётр' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await screen.findByText('Лид создан');
    expect(await view.db.getOptional('SELECT name, email, source, status, "organizationId" FROM "Lead" WHERE name = ?', ['Пётр'])).toEqual({
      name: 'Пётр',
      email: 'IRINA@kedr.ru',
      source: 'OTHER',
      status: 'NEW',
      organizationId: 'org-1',
    });
  });
});
