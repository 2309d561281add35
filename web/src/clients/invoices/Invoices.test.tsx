// @vitest-environment jsdom
// The invoices section over a real store: the list's sums and shown status, the editor's writes
// (lines from the catalog, payments with the status rule), the role gate and the date fields.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderSection, type Seed } from '../../test/renderSection';
import { invoicesSection } from './section';

const PAST = '2020-01-10T00:00:00.000Z';
const FUTURE = '2999-01-10T00:00:00.000Z';

const listSeed: Seed = {
  Company: [{ id: 'c1', name: 'Кедр' }],
  Invoice: [
    { id: 'i1', number: 'СЧ-0001', status: 'SENT', issueDate: '2026-12-03T09:00:00.000Z', dueDate: PAST, companyId: 'c1', createdAt: '2026-12-03T09:00:00.000Z' },
    { id: 'i2', number: 'СЧ-0002', status: 'PAID', issueDate: '2026-12-02T09:00:00.000Z', dueDate: PAST, createdAt: '2026-12-02T09:00:00.000Z' },
    { id: 'i3', number: 'СЧ-0003', status: null, issueDate: '2026-12-01T09:00:00.000Z', dueDate: FUTURE, createdAt: '2026-12-01T09:00:00.000Z' },
  ],
  InvoiceItem: [
    { id: 'l1', name: 'Аудит', quantity: 2, price: 500, invoiceId: 'i3' },
    { id: 'l2', name: 'Без количества', quantity: null, price: 300, invoiceId: 'i3' },
    { id: 'l3', name: 'Сайт', quantity: 1, price: 900, invoiceId: 'i1' },
  ],
  InvoicePayment: [
    { id: 'p1', amount: 150, paidAt: '2026-12-04T09:00:00.000Z', invoiceId: 'i3' },
    { id: 'p2', amount: 250, paidAt: '2026-12-05T09:00:00.000Z', invoiceId: 'i3' },
  ],
};

const rowOf = (number: string) => screen.getByText(number).closest('[data-slot="invoice-row"]') as HTMLElement;
const text = (element: Element | null) => (element?.textContent ?? '').replace(/\u00a0/g, ' ');

async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  fireEvent.keyDown(await screen.findByRole('option', { name: option }), { key: 'Enter' });
}

describe('the invoice list', () => {
  it('sums lines and payments in SQL, derives overdue from the due instant, and searches the number', async () => {
    await renderSection(invoicesSection, { seed: listSeed, user: { role: 'MANAGER' } });
    await screen.findByText('СЧ-0003');
    // Newest issue first.
    expect([...document.querySelectorAll('[data-slot="invoice-row"]')].map((row) => text(row).slice(0, 7))).toEqual(['СЧ-0001', 'СЧ-0002', 'СЧ-0003']);

    // Sent and past due: overdue. Paid and past due: still paid. No status: a draft.
    expect(text(within(rowOf('СЧ-0001')).getByText('Просрочен'))).toBe('Просрочен');
    expect(within(rowOf('СЧ-0002')).getByText('Оплачен')).toBeTruthy();
    expect(within(rowOf('СЧ-0003')).getByText('Черновик')).toBeTruthy();
    expect(text(rowOf('СЧ-0001'))).toContain('Кедр · выставлен 3 дек. 2026 г. · срок');
    expect(text(rowOf('СЧ-0002'))).toContain('Без компании');

    // 2 × 500, the line without a quantity adds nothing; two payments are not multiplied by the lines.
    expect(text(rowOf('СЧ-0003'))).toContain('1 000 RUB');
    expect(text(rowOf('СЧ-0003'))).toContain('Черновик · 400 RUB');
    // Nothing paid: no paid amount after the label.
    expect(text(rowOf('СЧ-0001'))).not.toContain(' · 0 RUB');

    fireEvent.change(screen.getByPlaceholderText('Поиск по номеру'), { target: { value: '0002' } });
    await waitFor(() => expect(screen.queryByText('СЧ-0001')).toBeNull());
    expect(screen.getByText('СЧ-0002')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Поиск по номеру'), { target: { value: 'нет такого' } });
    await screen.findByText('Ничего не найдено');
  });

  it('is closed to users without managing rights, open target or not', async () => {
    for (const role of ['EXECUTOR', 'PROJECT_MEMBER', undefined]) {
      const view = await renderSection(invoicesSection, { seed: listSeed, user: { role }, openTarget: { id: 'i1', n: 1 } });
      await screen.findByText('Раздел недоступен');
      expect(screen.getByText('Счета видят владелец, администратор и менеджер.')).toBeTruthy();
      expect(screen.queryByText('СЧ-0001')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Счёт' })).toBeNull();
      await view.close();
    }
  });
});

describe('the invoice editor', () => {
  it('creates an invoice, takes lines from the catalog and by hand, and records payments by the status rule', async () => {
    const view = await renderSection(invoicesSection, {
      seed: { ServiceItem: [{ id: 's1', name: 'Настройка CRM', price: 600 }, { id: 's2', name: 'Без цены', price: null }] },
      user: { role: 'MANAGER' },
    });
    await screen.findByText('Счетов пока нет');
    fireEvent.click(screen.getByRole('button', { name: 'Счёт' }));
    await screen.findByText('Позиций пока нет.');
    const stored = await view.db.getOptional<{ number: string; status: string; recurring: number; issueDate: string }>(
      'SELECT number, status, recurring, issueDate FROM "Invoice"',
    );
    const now = new Date();
    expect(stored?.number).toMatch(new RegExp(`^СЧ-${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, '0')}-\\d{4}$`));
    expect(stored).toMatchObject({ status: 'DRAFT', recurring: 0 });
    expect(text(document.querySelector('[data-slot="invoice-badge"]'))).toBe('Черновик');
    // No lines: nothing to pay.
    expect(screen.getByRole('button', { name: 'Оплата' })).toHaveProperty('disabled', true);

    await choose(screen.getByRole('combobox', { name: 'Из каталога' }), 'Настройка CRM');
    await screen.findByText('Настройка CRM', { selector: '[data-slot="invoice-line"] span' });
    fireEvent.change(screen.getByLabelText('Название позиции'), { target: { value: '  Обучение  ' } });
    fireEvent.change(screen.getByLabelText('Цена'), { target: { value: '400' } });
    fireEvent.click(screen.getByRole('button', { name: 'Добавить позицию' }));
    expect(screen.getByLabelText('Название позиции')).toHaveProperty('value', '');
    await screen.findByText('Обучение');
    await waitFor(() => expect(text(document.querySelector('[data-slot="invoice-total"]'))).toBe('1 000 RUB'));
    expect(await view.db.getAll('SELECT name, quantity, price FROM "InvoiceItem" ORDER BY rowid')).toEqual([
      { name: 'Настройка CRM', quantity: 1, price: 600 },
      { name: 'Обучение', quantity: 1, price: 400 },
    ]);

    // Quantity 0 is stored as 1, written with the line's price.
    const line = screen.getByText('Обучение').closest('[data-slot="invoice-line"]') as HTMLElement;
    const quantity = within(line).getByLabelText('Количество');
    fireEvent.change(quantity, { target: { value: '0' } });
    fireEvent.blur(quantity);
    const price = within(line).getByLabelText('Цена позиции');
    fireEvent.change(price, { target: { value: '500' } });
    fireEvent.blur(price);
    await waitFor(() => expect(text(document.querySelector('[data-slot="invoice-total"]'))).toBe('1 100 RUB'));
    expect(await view.db.getOptional('SELECT quantity, price FROM "InvoiceItem" WHERE name = ?', ['Обучение'])).toEqual({ quantity: 1, price: 500 });

    // 400 of 1100 on a draft: partly paid; then an empty amount pays what remains: paid.
    const amount = screen.getByLabelText('Сумма оплаты');
    fireEvent.change(amount, { target: { value: '400' } });
    fireEvent.change(screen.getByLabelText('Комментарий'), { target: { value: ' аванс ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Оплата' }));
    await screen.findByText('Оплата записана');
    await waitFor(() => expect(text(document.querySelector('[data-slot="invoice-badge"]'))).toBe('Частично оплачен'));
    expect(screen.getByLabelText('Сумма оплаты')).toHaveProperty('placeholder', '700');
    fireEvent.click(screen.getByRole('button', { name: 'Оплата' }));
    await waitFor(() => expect(text(document.querySelector('[data-slot="invoice-badge"]'))).toBe('Оплачен'));
    expect(await view.db.getAll('SELECT amount, note FROM "InvoicePayment" ORDER BY amount')).toEqual([
      { amount: 400, note: 'аванс' },
      { amount: 700, note: null },
    ]);
    expect(text(document.querySelector('[data-slot="invoice-paid"]'))).toBe('1 100 RUB из 1 100 RUB');
    expect(screen.getByLabelText('Сумма оплаты')).toHaveProperty('placeholder', 'Сумма');

    // A removed payment takes the invoice back to partly paid.
    const payment = screen.getByText(/ · аванс/).closest('[data-slot="invoice-payment"]') as HTMLElement;
    fireEvent.click(within(payment).getByRole('button', { name: 'Удалить оплату' }));
    await waitFor(() => expect(text(document.querySelector('[data-slot="invoice-badge"]'))).toBe('Частично оплачен'));
    expect(await view.db.getOptional('SELECT status FROM "Invoice"')).toEqual({ status: 'PARTIALLY_PAID' });

    // Back in the list the invoice shows its stored status and what is paid.
    fireEvent.click(screen.getByRole('button', { name: 'К списку' }));
    const row = await screen.findByText(stored?.number ?? '');
    expect(text(row.closest('[data-slot="invoice-row"]'))).toContain('Частично оплачен · 700 RUB');
  });

  it('writes each header field on its own: number on leaving, company and status on choice', async () => {
    const view = await renderSection(invoicesSection, {
      seed: {
        Company: [{ id: 'c1', name: 'Кедр' }],
        Invoice: [{ id: 'i1', number: 'СЧ-1', status: 'SENT', dueDate: PAST, companyId: null, updatedAt: '2020-01-01T00:00:00.000Z' }],
      },
      openTarget: { id: 'i1', n: 1 },
    });
    const number = await screen.findByLabelText('Номер');
    // The editor's badge shows the stored status, not the derived overdue.
    expect(text(document.querySelector('[data-slot="invoice-badge"]'))).toBe('Отправлен');
    fireEvent.change(number, { target: { value: '   ' } });
    fireEvent.blur(number);
    expect(number).toHaveProperty('value', 'СЧ-1');
    fireEvent.change(number, { target: { value: ' СЧ-2 ' } });
    fireEvent.blur(number);
    await waitFor(async () => expect(await view.db.getOptional('SELECT number FROM "Invoice"')).toEqual({ number: 'СЧ-2' }));
    await choose(screen.getByRole('combobox', { name: 'Компания' }), 'Кедр');
    await choose(screen.getByRole('combobox', { name: 'Статус' }), 'Оплачен');
    await waitFor(async () => expect(await view.db.getOptional('SELECT companyId, status FROM "Invoice"')).toEqual({ companyId: 'c1', status: 'PAID' }));
    const notes = screen.getByLabelText('Примечание');
    fireEvent.change(notes, { target: { value: '  ' } });
    fireEvent.blur(notes);
    await choose(screen.getByRole('combobox', { name: 'Компания' }), 'Без компании');
    await waitFor(async () => expect(await view.db.getOptional('SELECT companyId, notes FROM "Invoice"')).toEqual({ companyId: null, notes: null }));
    const updated = await view.db.getOptional<{ updatedAt: string }>('SELECT updatedAt FROM "Invoice"');
    expect((updated?.updatedAt ?? '') > '2020-01-01T00:00:00.000Z').toBe(true);
  });

  it('a payment whose status write fails stores neither the payment nor the status', async () => {
    const view = await renderSection(invoicesSection, {
      seed: { Invoice: [{ id: 'i1', number: 'СЧ-1', status: 'SENT' }], InvoiceItem: [{ id: 'l1', name: 'Сайт', quantity: 1, price: 1000, invoiceId: 'i1' }] },
      openTarget: { id: 'i1', n: 1 },
    });
    await screen.findByText('Сайт');
    await view.db.execute(`CREATE TEMP TRIGGER refuse_status BEFORE UPDATE OF status ON "Invoice" BEGIN SELECT RAISE(ABORT, 'refused'); END`);
    fireEvent.click(screen.getByRole('button', { name: 'Оплата' }));
    await screen.findByText('Не удалось сохранить изменения');
    expect(await view.db.getAll('SELECT id FROM "InvoicePayment"')).toEqual([]);
    expect(await view.db.getOptional('SELECT status FROM "Invoice"')).toEqual({ status: 'SENT' });
  });

  it('shows an invoice that is not there as not found', async () => {
    await renderSection(invoicesSection, { openTarget: { id: 'missing', n: 1 } });
    await screen.findByText('Счёт не найден.');
    fireEvent.click(screen.getByRole('button', { name: 'Назад' }));
    await screen.findByText('Счетов пока нет');
  });
});

const originalZone = process.env.TZ;
afterEach(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

describe.each(['Asia/Tokyo', 'America/Los_Angeles', 'Pacific/Kiritimati'])('dates under TZ=%s', (zone) => {
  it('issue and due days picked in the editor are stored at local midnight and read back as the same days', async () => {
    process.env.TZ = zone;
    const view = await renderSection(invoicesSection, { seed: { Invoice: [{ id: 'i1', number: 'СЧ-1', status: 'SENT' }] }, openTarget: { id: 'i1', n: 1 } });
    const issue = await screen.findByLabelText('Дата выставления');
    fireEvent.change(issue, { target: { value: '01.12.2026' } });
    fireEvent.blur(issue);
    const due = screen.getByLabelText('Оплатить до');
    fireEvent.change(due, { target: { value: '20.12.2026' } });
    fireEvent.blur(due);
    await waitFor(async () =>
      expect(await view.db.getOptional('SELECT issueDate, dueDate FROM "Invoice"')).toEqual({
        issueDate: new Date(2026, 11, 1).toISOString(),
        dueDate: new Date(2026, 11, 20).toISOString(),
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'К списку' }));
    const row = await screen.findByText('СЧ-1');
    expect(text(row.closest('[data-slot="invoice-row"]'))).toContain('выставлен 1 дек. 2026 г. · срок 20 дек. 2026 г.');
    fireEvent.click(row);
    expect(await screen.findByLabelText('Дата выставления')).toHaveProperty('value', '01.12.2026');
    expect(screen.getByLabelText('Оплатить до')).toHaveProperty('value', '20.12.2026');
  });
});
