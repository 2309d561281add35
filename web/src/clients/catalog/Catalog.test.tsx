// @vitest-environment jsdom
// The catalog over a real store: the search in SQL, the estimate-line count, the editor and the
// delete, and the read-only table of users without managing rights.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setSession } from '../../session/session';
import { TEST_USER, renderSection, type Seed } from '../../test/renderSection';
import { catalogSection } from './section';

const seed: Seed = {
  ServiceItem: [
    { id: 's1', name: 'Аудит сайта', sku: 'AUD-1', unit: 'час', price: 2500 },
    { id: 's2', name: 'Внедрение', sku: null, unit: null, price: null },
    { id: 's3', name: 'Скидка 50%', sku: 'SALE_50', unit: 'шт', price: 100 },
  ],
  DealItem: [
    { id: 'di1', name: 'Аудит', serviceItemId: 's1' },
    { id: 'di2', name: 'Аудит ещё', serviceItemId: 's1' },
    { id: 'di3', name: 'Своя строка', serviceItemId: null },
  ],
};

const text = (element: Element | null) => (element?.textContent ?? '').replace(/\u00a0/g, ' ');
const names = () => [...document.querySelectorAll('[data-slot="catalog-row"]')].map((row) => row.firstElementChild?.textContent);
const rowOf = (name: string) => screen.getByText(name).closest('[data-slot="catalog-row"]') as HTMLElement;

describe('the catalog', () => {
  it('lists by name with the estimate-line count, and searches name and article with LIKE as typed', async () => {
    await renderSection(catalogSection, { seed, user: { role: 'MANAGER' } });
    await screen.findByText('Аудит сайта');
    expect(names()).toEqual(['Аудит сайта', 'Внедрение', 'Скидка 50%']);
    expect(text(rowOf('Аудит сайта'))).toBe('Аудит сайтаAUD-1час2 500 RUB2');
    expect(text(rowOf('Внедрение'))).toBe('Внедрение——0 RUB0');

    const search = screen.getByPlaceholderText('Поиск по названию или артикулу');
    fireEvent.change(search, { target: { value: 'aud' } });
    await waitFor(() => expect(names()).toEqual(['Аудит сайта']));
    // "%" typed is LIKE's wildcard: "E%0" finds the article SALE_50.
    fireEvent.change(search, { target: { value: 'E%0' } });
    await waitFor(() => expect(names()).toEqual(['Скидка 50%']));
    fireEvent.change(search, { target: { value: 'zzz' } });
    await screen.findByText('Ничего не найдено');
    expect(screen.getByText('Добавьте услуги и товары — они появятся в подборе позиций сметы.')).toBeTruthy();
  });

  it('adds, edits and deletes entries, warning when estimate lines link to one', async () => {
    const view = await renderSection(catalogSection, { seed });
    await screen.findByText('Аудит сайта');
    fireEvent.click(screen.getByRole('button', { name: 'Позиция' }));
    let dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Новая позиция')).toBeTruthy();
    expect(within(dialog).getByLabelText('Цена, ₽')).toHaveProperty('value', '0');
    expect(within(dialog).getByRole('button', { name: 'Сохранить' })).toHaveProperty('disabled', true);
    fireEvent.change(within(dialog).getByLabelText('Название'), { target: { value: '  Поддержка  ' } });
    fireEvent.change(within(dialog).getByLabelText('Артикул'), { target: { value: '   ' } });
    fireEvent.change(within(dialog).getByLabelText('Единица'), { target: { value: ' месяц ' } });
    fireEvent.change(within(dialog).getByLabelText('Цена, ₽'), { target: { value: '' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await screen.findByText('Позиция добавлена');
    expect(await view.db.getOptional('SELECT name, sku, unit, price FROM "ServiceItem" WHERE name = ?', ['Поддержка'])).toEqual({
      name: 'Поддержка',
      sku: null,
      unit: 'месяц',
      price: 0,
    });

    fireEvent.click(within(rowOf('Внедрение')).getByRole('button', { name: 'Редактировать' }));
    dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Позиция каталога')).toBeTruthy();
    await waitFor(() => expect(within(dialog).getByLabelText('Название')).toHaveProperty('value', 'Внедрение'));
    fireEvent.change(within(dialog).getByLabelText('Цена, ₽'), { target: { value: '15000' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await screen.findByText('Сохранено');
    await waitFor(() => expect(text(rowOf('Внедрение'))).toContain('15 000 RUB'));

    fireEvent.click(within(rowOf('Аудит сайта')).getByRole('button', { name: 'Удалить' }));
    dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Позиция используется в сметах: сами строки смет останутся, потеряется только ссылка на каталог.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await screen.findByText('Позиция удалена');
    await waitFor(() => expect(screen.queryByText('Аудит сайта')).toBeNull());
    // The estimate lines stay with their dangling link.
    expect(await view.db.getAll('SELECT id FROM "DealItem" WHERE serviceItemId = ?', ['s1'])).toHaveLength(2);

    fireEvent.click(within(rowOf('Скидка 50%')).getByRole('button', { name: 'Удалить' }));
    expect(await screen.findByText('Действие необратимо.')).toBeTruthy();
  });

  it.each(['EXECUTOR', 'PROJECT_MEMBER', undefined])('%s sees the catalog read-only', async (role) => {
    await renderSection(catalogSection, { seed, user: { role } });
    await screen.findByText('Аудит сайта');
    expect(screen.queryByRole('button', { name: 'Позиция' })).toBeNull();
    expect(screen.queryAllByRole('button', { name: 'Редактировать' })).toHaveLength(0);
    expect(screen.queryAllByRole('button', { name: 'Удалить' })).toHaveLength(0);
  });

  it('closes an open editor when managing rights are taken away', async () => {
    await renderSection(catalogSection, { seed, user: { role: 'MANAGER' } });
    await screen.findByText('Аудит сайта');
    fireEvent.click(screen.getByRole('button', { name: 'Позиция' }));
    await screen.findByRole('dialog');
    act(() => setSession('test-token', { ...TEST_USER, role: 'EXECUTOR' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('button', { name: 'Позиция' })).toBeNull();
  });

  it('says the catalog is empty when there is nothing and no search', async () => {
    await renderSection(catalogSection);
    await screen.findByText('Каталог пуст');
  });
});
