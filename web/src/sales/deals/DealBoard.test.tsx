// @vitest-environment jsdom
// The deal board over the real native store (store-host): what it draws, what a drop and the
// card's buttons write, the open target, and the editor's amount reading.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { SqlValue } from '../../bridge/db';
import { renderSection, type Seed } from '../../test/renderSection';
import { dealsSection } from './section';

const NOW = new Date().toISOString();
const SEED: Seed = {
  Pipeline: [{ id: 'p', name: 'Продажи', isDefault: 1 }],
  Stage: [
    { id: 's-lead', name: 'Лид', color: '#94a3b8', order: 0, type: 'OPEN', probability: 0.3, pipelineId: 'p' },
    { id: 's-talk', name: 'Переговоры', color: '#f59e0b', order: 1, type: 'OPEN', probability: 0.5, pipelineId: 'p' },
    { id: 's-won', name: 'Успешно', color: '#22c55e', order: 2, type: 'WON', probability: 1, pipelineId: 'p' },
    { id: 's-lost', name: 'Отказ', color: '#ef4444', order: 3, type: 'LOST', probability: 0, pipelineId: 'p' },
  ],
  Deal: [
    { id: 'd-1', title: 'Поставка', budget: 100_000, stageId: 's-lead', pipelineId: 'p', organizationId: 'org-1', stageChangedAt: NOW, updatedAt: '2025-01-02T00:00:00.000Z' },
    { id: 'd-2', title: 'Сайт', budget: 2000, budgetCurrency: 'USD', stageId: 's-talk', pipelineId: 'p', organizationId: 'org-1', stageChangedAt: NOW, updatedAt: '2025-01-01T00:00:00.000Z' },
    { id: 'd-3', title: 'Архив', budget: 500, stageId: 's-lost', pipelineId: 'p', organizationId: 'org-1', closedAt: NOW, stageChangedAt: NOW, updatedAt: '2025-01-01T00:00:00.000Z' },
  ],
};

const card = (id: string) => document.querySelector(`[data-deal-id="${id}"]`) as HTMLElement | null;
const column = (stageId: string) => document.querySelector(`[data-slot=deal-column][data-stage-id="${stageId}"]`) as HTMLElement;

function drag(from: HTMLElement, to: HTMLElement) {
  const data = new Map<string, string>();
  const dataTransfer = { setData: (type: string, value: string) => data.set(type, value), getData: (type: string) => data.get(type) ?? '', effectAllowed: '', dropEffect: '' };
  fireEvent.dragStart(from, { dataTransfer });
  fireEvent.dragOver(to, { dataTransfer });
  fireEvent.drop(to, { dataTransfer });
  fireEvent.dragEnd(from, { dataTransfer });
}

describe('the deal board', () => {
  it('shows the open stages with counts and sums, and the summary with the forecast', async () => {
    await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    expect(document.querySelectorAll('[data-slot=deal-column]')).toHaveLength(2);
    const summary = document.querySelector('[data-slot=deal-summary]') as HTMLElement;
    expect(summary.textContent).toBe('Открытых: 2 · сумма 100\u00a0000 RUB · 2\u00a0000 USD · прогноз ≈ 30\u00a0000 RUB · 1\u00a0000 USD');
    // The line may wrap between its parts only: an amount never parts from its currency.
    expect([...summary.querySelectorAll('.whitespace-nowrap')].map((part) => part.textContent)).toEqual([
      'Открытых: 2',
      'сумма 100\u00a0000 RUB',
      '2\u00a0000 USD',
      'прогноз ≈ 30\u00a0000 RUB',
      '1\u00a0000 USD',
    ]);
    expect(column('s-talk').querySelector('[data-slot=column-sum]')?.textContent).toBe('2\u00a0000 USD');
    expect(within(card('d-1') as HTMLElement).getByText('30%')).toBeTruthy();
  });

  it('filters by a search typed in any case without leaving the board for its loading state', async () => {
    await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    const search = screen.getByPlaceholderText('Поиск сделок…');
    search.focus();
    fireEvent.change(search, { target: { value: 'САЙТ' } });
    await waitFor(() => {
      expect(card('d-1')).toBeNull();
      expect(card('d-2')).not.toBeNull();
    });
    expect(screen.getByPlaceholderText('Поиск сделок…')).toBe(search);
    expect(document.activeElement).toBe(search);
    await waitFor(() => expect(document.querySelector('[data-slot=deal-summary]')?.textContent).toMatch(/^Открытых: 1 · сумма 2\u00a0000 USD/));
  });

  it('wins a deal dropped on a WON column: the card moves, the row and the activity are written', async () => {
    const view = await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    fireEvent.click(screen.getByRole('button', { name: 'Закрытые' }));
    await screen.findByText('Архив');
    drag(card('d-3') as HTMLElement, column('s-won'));
    // Painted in the new column at once, then kept there by the query.
    await waitFor(() => expect(column('s-won').querySelector('[data-deal-id="d-3"]')).not.toBeNull());
    await waitFor(async () => expect((await view.db.getOptional<{ stageId: string }>('SELECT stageId FROM "Deal" WHERE id = ?', ['d-3']))?.stageId).toBe('s-won'));
    const row = await view.db.getOptional<Record<string, SqlValue>>('SELECT wonAt, closedAt, stageChangedAt FROM "Deal" WHERE id = ?', ['d-3']);
    expect(row?.wonAt).toBeTruthy();
    expect(row?.closedAt).toBe(row?.wonAt);
    expect(row?.stageChangedAt).toBe(row?.wonAt);
    await waitFor(async () =>
      expect(await view.db.getAll('SELECT type, message, authorName FROM "DealActivity" WHERE dealId = ?', ['d-3'])).toEqual([
        { type: 'WON', message: 'Сделка выиграна', authorName: 'Ольга Владелец' },
      ]),
    );
    await screen.findByText('Сделка выиграна 🎉');

    // Dropped back on its own column: nothing more is written.
    drag(card('d-3') as HTMLElement, column('s-won'));
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(await view.db.getAll('SELECT id FROM "DealActivity" WHERE dealId = ?', ['d-3'])).toHaveLength(1);
  });

  it('opens a closed deal from a target: closed mode, the card expanded with its panel', async () => {
    const view = await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    view.retarget({ id: 'd-3', n: 1 });
    await waitFor(() => expect(card('d-3')?.getAttribute('data-expanded')).toBe('true'));
    expect(screen.getByRole('button', { name: 'Закрытые' }).getAttribute('aria-pressed')).toBe('true');
    // A lost deal's panel has the loss reason block; a reason button stores it.
    fireEvent.click(await within(card('d-3') as HTMLElement).findByRole('button', { name: 'Нет бюджета' }));
    await waitFor(async () => expect((await view.db.getOptional<{ lostReason: string }>('SELECT lostReason FROM "Deal" WHERE id = ?', ['d-3']))?.lostReason).toBe('Нет бюджета'));
  });

  it('refuses an unreadable budget in the editor with a message, and reads "1 500,50"', async () => {
    const view = await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    fireEvent.click(screen.getByRole('button', { name: 'Новая сделка' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(await within(dialog).findByLabelText('Название'), { target: { value: 'Новая' } });
    const budget = within(dialog).getByLabelText('Бюджет');
    fireEvent.change(budget, { target: { value: '15 тыс' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await within(dialog).findByRole('alert');
    expect(await view.db.getAll('SELECT id FROM "Deal" WHERE title = ?', ['Новая'])).toEqual([]);

    fireEvent.change(budget, { target: { value: '1 500,50' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await view.db.getAll('SELECT budget, budgetOriginal, stageId, ownerId, wonAt, closedAt FROM "Deal" WHERE title = ?', ['Новая'])).toEqual([
      { budget: 1500.5, budgetOriginal: 1500.5, stageId: 's-lead', ownerId: 'u-owner', wonAt: null, closedAt: null },
    ]);
  });

  it('shows the deal\'s company and contact by id in the editor, picks a company by search and clears the contact', async () => {
    const seed: Seed = {
      ...SEED,
      Company: [
        { id: 'co-1', name: 'Ромашка' },
        { id: 'co-2', name: 'Кедр' },
      ],
      Contact: [{ id: 'ct-1', firstName: 'Анна', lastName: 'Иванова', companyId: 'co-1' }],
      Deal: SEED.Deal.map((deal) => (deal.id === 'd-1' ? { ...deal, companyId: 'co-1', contactId: 'ct-1' } : deal)),
    };
    const view = await renderSection(dealsSection, { seed });
    await screen.findByText('Поставка');
    fireEvent.click(within(card('d-1') as HTMLElement).getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog');
    const company = await within(dialog).findByRole('combobox', { name: 'Компания' });
    const contact = within(dialog).getByRole('combobox', { name: 'Контакт' });
    await waitFor(() => expect([company.textContent, contact.textContent]).toEqual(['Ромашка', 'Анна Иванова · Ромашка']));

    fireEvent.keyDown(company, { key: 'Enter' });
    fireEvent.change(await screen.findByRole('textbox', { name: 'Поиск' }), { target: { value: 'кед' } });
    await waitFor(() => expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['Кедр']));
    fireEvent.click(screen.getByRole('option', { name: 'Кедр' }));
    await waitFor(() => expect(company.textContent).toBe('Кедр'));

    fireEvent.keyDown(contact, { key: 'Enter' });
    fireEvent.click(await screen.findByRole('option', { name: '— без контакта —' }));
    await waitFor(() => expect(contact.textContent).toBe('— без контакта —'));

    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await view.db.getAll('SELECT companyId, contactId FROM "Deal" WHERE id = ?', ['d-1'])).toEqual([{ companyId: 'co-2', contactId: null }]);
  });

  it('keeps an estimate and a feed in the expanded card', async () => {
    const view = await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    fireEvent.click(within(card('d-1') as HTMLElement).getByText('Поставка'));
    const panel = await waitFor(() => {
      const element = card('d-1')?.querySelector('[data-slot=deal-panel]');
      if (!element) throw new Error('no panel yet');
      return element as HTMLElement;
    });
    const items = () => view.db.getAll<{ name: string; quantity: number; price: number; order: number }>('SELECT name, quantity, price, "order" FROM "DealItem" WHERE dealId = ? ORDER BY "order", name', ['d-1']);
    const add = async (name: string, quantity: string, price: string, count: number) => {
      fireEvent.change(within(panel).getByLabelText('Позиция…'), { target: { value: name } });
      fireEvent.change(within(panel).getByLabelText('Кол-во'), { target: { value: quantity } });
      fireEvent.change(within(panel).getByLabelText('Цена'), { target: { value: price } });
      fireEvent.click(within(panel).getByRole('button', { name: '+' }));
      await waitFor(async () => expect(await items()).toHaveLength(count));
      await waitFor(() => expect(panel.querySelectorAll('[data-slot=deal-item]')).toHaveLength(count));
    };
    await add('Дизайн', '0', '12,5', 1);
    await add('Вёрстка', '2', 'abc', 2);
    fireEvent.click(within(panel).getAllByRole('button', { name: 'Удалить позицию' })[0]);
    await waitFor(() => expect(panel.querySelectorAll('[data-slot=deal-item]')).toHaveLength(1));
    await add('Аудит', '3', '100', 2);
    // The third line takes the count of lines listed before it, the same order as the second.
    expect(await items()).toEqual([
      { name: 'Аудит', quantity: 3, price: 100, order: 1 },
      { name: 'Вёрстка', quantity: 2, price: 0, order: 1 },
    ]);
    expect(within(panel).getByText(/итого/).textContent).toBe(' · итого 300 RUB');

    fireEvent.change(within(panel).getByLabelText('Заметка по сделке…'), { target: { value: '  Позвонить в пятницу ' } });
    fireEvent.keyDown(within(panel).getByLabelText('Заметка по сделке…'), { key: 'Enter' });
    await within(panel).findByText('Позвонить в пятницу');
    fireEvent.click(within(panel).getByRole('button', { name: 'Закрепить' }));
    await within(panel).findByRole('button', { name: 'Открепить' });
    expect(await view.db.getAll('SELECT type, message, isPinned, authorName FROM "DealActivity" WHERE dealId = ?', ['d-1'])).toEqual([
      { type: 'NOTE', message: 'Позвонить в пятницу', isPinned: 1, authorName: 'Ольга Владелец' },
    ]);
  });

  it('returns a closed deal to work, keeping its loss reason', async () => {
    const view = await renderSection(dealsSection, { seed: { ...SEED, Deal: SEED.Deal.map((row) => (row.id === 'd-3' ? { ...row, lostReason: 'Цена' } : row)) } });
    await screen.findByText('Поставка');
    fireEvent.click(screen.getByRole('button', { name: 'Закрытые' }));
    await screen.findByText('Архив');
    fireEvent.click(within(card('d-3') as HTMLElement).getByRole('button', { name: 'В работу' }));
    await screen.findByText('Сделка возвращена в работу');
    expect(await view.db.getOptional('SELECT stageId, wonAt, closedAt, lostReason FROM "Deal" WHERE id = ?', ['d-3'])).toEqual({
      stageId: 's-lead',
      wonAt: null,
      closedAt: null,
      lostReason: 'Цена',
    });
  });

  it('duplicates a card, and deletes the selected cards in one go once asked, a closed one out of view too', async () => {
    const view = await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    fireEvent.click(within(card('d-1') as HTMLElement).getByRole('button', { name: 'Дублировать' }));
    await screen.findByText('Копия — Поставка');
    await screen.findByText('Сделка продублирована');

    fireEvent.click(within(card('d-1') as HTMLElement).getByRole('checkbox', { name: 'Выбрать сделку' }));
    fireEvent.click(within(card('d-2') as HTMLElement).getByRole('checkbox', { name: 'Выбрать сделку' }));
    fireEvent.click(screen.getByRole('button', { name: 'Закрытые' }));
    await screen.findByText('Архив');
    fireEvent.click(within(card('d-3') as HTMLElement).getByRole('checkbox', { name: 'Выбрать сделку' }));
    fireEvent.click(screen.getByRole('button', { name: 'Активные' }));
    await screen.findByText('Выбрано: 3');
    const bar = document.querySelector('[data-slot=deal-selection-bar]') as HTMLElement;
    // One press deletes nothing yet: the closed deal selected in the other mode is not in view.
    fireEvent.click(within(bar).getByRole('button', { name: 'Удалить' }));
    const confirm = await screen.findByRole('dialog', { name: 'Удалить сделки (3)?' });
    expect(await view.db.getAll('SELECT id FROM "Deal" WHERE id IN (?, ?, ?)', ['d-1', 'd-2', 'd-3'])).toHaveLength(3);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Удалить' }));
    await screen.findByText('Удалено сделок: 3');
    expect(await view.db.getAll('SELECT title FROM "Deal"')).toEqual([{ title: 'Копия — Поставка' }]);
    await waitFor(() => expect(screen.queryByText(/^Выбрано:/)).toBeNull());
  });

  it('opens the stage columns and custom fields dialogs from the toolbar', async () => {
    await renderSection(dealsSection, { seed: SEED });
    await screen.findByText('Поставка');
    fireEvent.click(screen.getByRole('button', { name: 'Колонки' }));
    expect(await screen.findByRole('heading', { name: 'Колонки доски сделок' })).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Поля' }));
    expect(await screen.findByRole('heading', { name: 'Кастомные поля сделок' })).toBeTruthy();
  });
});
