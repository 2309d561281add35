// @vitest-environment jsdom
// The companies and contacts sections against the real native store (store-host): what is drawn,
// and what each gesture writes.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { Contacts } from '../contacts/Contacts';
import { Companies } from './Companies';

let host: HostTransport;
let db: Database;
let dbCount = 0;
let exported: string[];

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(() => {
  host = startStoreHost();
  db = openDatabase(`clients-view-${++dbCount}.db`, appSchema, { transport: host });
  exported = [];
  // The CSV goes out as a blob behind a link; keep its text instead.
  URL.createObjectURL = (blob: Blob) => {
    void blob.text().then((text) => exported.push(text));
    return 'blob:test';
  };
  URL.revokeObjectURL = () => {};
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await host.close();
});

function show(view: 'companies' | 'contacts', openTarget?: { id: string; n: number }) {
  const View = view === 'companies' ? Companies : Contacts;
  return render(
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <View onNavigate={() => {}} {...(openTarget ? { openTarget } : {})} />
      </TooltipProvider>
    </DatabaseProvider>,
  );
}

async function seed(sql: string, rows: (string | null)[][]) {
  await db.writeTransaction(async (tx) => {
    for (const row of rows) await tx.execute(sql, row);
  });
}

const companyRows = () => screen.queryAllByRole('button', { name: (_name, element) => element.getAttribute('data-slot') === 'company-name' });

describe('the companies section', () => {
  it('adds a company from the field: never a blank name, the trimmed name on Enter, the field cleared', async () => {
    const success = vi.spyOn(toast, 'success');
    show('companies');
    await screen.findByText('Компаний пока нет');
    const field = screen.getByPlaceholderText('Новая компания…');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Добавить' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: '  Кедр  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('Кедр');
    expect(field).toHaveProperty('value', '');
    expect(success).toHaveBeenCalledWith('Компания добавлена');
    expect(await db.getAll('SELECT name, organizationId FROM "Company"')).toEqual([{ name: 'Кедр', organizationId: null }]);
  });

  it('typing a search keeps the same search box and narrows the list; no match reads "Ничего не найдено"', async () => {
    await seed('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [
      ['c-1', 'Кедр', 'IT'],
      ['c-2', 'Берёза', 'Лес'],
    ]);
    show('companies');
    const search = await screen.findByPlaceholderText('Поиск компаний…');
    for (const text of ['л', 'ле', 'лес']) fireEvent.change(search, { target: { value: text } });
    await waitFor(() => expect(companyRows().map((row) => row.textContent)).toEqual(['Берёза']));
    expect(screen.getByPlaceholderText('Поиск компаний…')).toBe(search);
    fireEvent.change(search, { target: { value: 'нет такой' } });
    await screen.findByText('Ничего не найдено');
    expect(screen.getByPlaceholderText('Поиск компаний…')).toBe(search);
  });

  it('after a narrowed search, "Удалить" deletes every selected company and "Экспорт" exports only the selected ones shown', async () => {
    await seed('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [
      ['c-1', 'Кедр', 'IT'],
      ['c-2', 'Берёза', 'Лес'],
      ['c-3', 'Ольха', 'Лес'],
      ['c-4', 'Дуб', 'Мебель'],
    ]);
    await db.execute('INSERT INTO "Contact" (id, firstName, companyId) VALUES (?, ?, ?)', ['k-1', 'Анна', 'c-3']);
    show('companies');
    const search = await screen.findByPlaceholderText('Поиск компаний…');
    fireEvent.change(search, { target: { value: 'Лес' } });
    await waitFor(() => expect(companyRows()).toHaveLength(2));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все' }));
    await screen.findByText('Выбрано: 2');
    // Ticked once the listed ids have been read back, a moment after the selection.
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Выбрать все' }).getAttribute('aria-checked')).toBe('true'));

    fireEvent.change(search, { target: { value: 'Ольха' } });
    await waitFor(() => expect(companyRows()).toHaveLength(1));
    fireEvent.click(within(screen.getByText('Выбрано: 2').parentElement!).getByRole('button', { name: 'Экспорт' }));
    await waitFor(() => expect(exported).toHaveLength(1));
    // (Blob.text() decodes the byte order mark away.)
    expect(exported[0]).toBe('Название,Отрасль,Телефон,Сайт,Адрес,Контактов\nОльха,Лес,,,,1');

    // The delete asks first (it takes the hidden company too); nothing is gone before the answer.
    fireEvent.click(within(screen.getByText('Выбрано: 2').parentElement!).getByRole('button', { name: 'Удалить' }));
    const confirm = await screen.findByRole('dialog', { name: 'Удалить компании (2)?' });
    expect(await db.getAll('SELECT COUNT(*) AS n FROM "Company"')).toEqual([{ n: 4 }]);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Удалить' }));
    await waitFor(async () => expect(await db.getAll('SELECT id FROM "Company" ORDER BY id')).toEqual([{ id: 'c-1' }, { id: 'c-4' }]));
    await waitFor(() => expect(screen.queryByText(/Выбрано:/)).toBeNull());
    // The contact of a deleted company keeps its link.
    expect(await db.getAll('SELECT companyId FROM "Contact"')).toEqual([{ companyId: 'c-3' }]);
  });

  it('the editor saves trimmed fields, empty ones as NULL, and cannot save a blank name', async () => {
    await seed('INSERT INTO "Company" (id, name, industry, website) VALUES (?, ?, ?, ?)', [['c-1', 'Кедр', 'IT', 'kedr.ru']]);
    show('companies');
    await screen.findByText('Кедр');
    fireEvent.click(screen.getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog');
    const name = within(dialog).getByLabelText('Название');
    await waitFor(() => expect(name).toHaveProperty('value', 'Кедр'));
    fireEvent.change(name, { target: { value: '  ' } });
    expect(within(dialog).getByRole('button', { name: 'Сохранить' })).toHaveProperty('disabled', true);
    fireEvent.change(name, { target: { value: ' Кедр-Софт ' } });
    fireEvent.change(within(dialog).getByLabelText('Отрасль'), { target: { value: '   ' } });
    fireEvent.change(within(dialog).getByLabelText('Адрес'), { target: { value: ' Томск ' } });
    fireEvent.keyDown(within(dialog).getByLabelText('Адрес'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getOptional('SELECT name, industry, website, address FROM "Company"')).toEqual({
      name: 'Кедр-Софт',
      industry: null,
      website: 'kedr.ru',
      address: 'Томск',
    });
    // The website links with the scheme put in front.
    expect(screen.getByRole('link', { name: 'kedr.ru' }).getAttribute('href')).toBe('https://kedr.ru');
  });
});

describe('the contacts section', () => {
  it('lists a contact whose company is gone without a company, and its editor keeps that company on save', async () => {
    await seed('INSERT INTO "Company" (id, name) VALUES (?, ?)', [['c-1', 'Кедр']]);
    await seed('INSERT INTO "Contact" (id, firstName, lastName, email, companyId) VALUES (?, ?, ?, ?, ?)', [
      ['k-1', 'Анна', 'Кедрова', 'anna@kedr.ru', 'c-1'],
      ['k-2', 'Борис', null, null, 'c-gone'],
      ['k-3', null, 'Сидорова', null, null],
    ]);
    show('contacts');
    const anna = (await screen.findByText('Анна Кедрова')).closest('[data-slot=contact-row]') as HTMLElement;
    expect(within(anna).getByTitle('Открыть компанию').textContent).toBe('Кедр');
    expect(within(anna).getByRole('link', { name: 'anna@kedr.ru' }).getAttribute('href')).toBe('mailto:anna@kedr.ru');
    const boris = screen.getByText('Борис').closest('[data-slot=contact-row]') as HTMLElement;
    expect(within(boris).queryByTitle('Открыть компанию')).toBeNull();
    expect(screen.getByText('Сидорова')).toBeTruthy();

    fireEvent.click(within(boris).getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog');
    const position = within(dialog).getByLabelText('Должность');
    await waitFor(() => expect(within(dialog).getByLabelText('Имя')).toHaveProperty('value', 'Борис'));
    fireEvent.change(position, { target: { value: 'Снабженец' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getOptional('SELECT position, companyId FROM "Contact" WHERE id = ?', ['k-2'])).toEqual({ position: 'Снабженец', companyId: 'c-gone' });
  });

  it('a contact asked for from elsewhere has its card opened, with its deals and leads', async () => {
    await seed('INSERT INTO "Contact" (id, firstName) VALUES (?, ?)', [
      ['k-1', 'Анна'],
      ['k-2', 'Борис'],
    ]);
    await db.execute('INSERT INTO "Stage" (id, name) VALUES (?, ?)', ['s-1', 'Переговоры']);
    await seed('INSERT INTO "Deal" (id, title, budget, budgetCurrency, closedAt, stageId, contactId, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
      ['d-1', 'Старая', null, null, '2025-01-02T00:00:00.000Z', null, 'k-2', '2025-01-01T00:00:00.000Z'],
      ['d-2', 'Новая', '1500.4', 'USD', null, 's-1', 'k-2', '2025-02-01T00:00:00.000Z'],
    ]);
    await seed('INSERT INTO "Lead" (id, name, email, status, contactId, createdAt) VALUES (?, ?, ?, ?, ?, ?)', [
      ['l-1', null, 'lead@mail.ru', 'QUALIFIED', 'k-2', '2025-01-01'],
      ['l-2', null, null, 'ODD', 'k-2', '2025-01-02'],
    ]);
    show('contacts', { id: 'k-2', n: 1 });
    const card = await screen.findByText('Сделки (2)');
    const deals = card.closest('[data-slot=related-deals]') as HTMLElement;
    expect([...deals.querySelectorAll('li')].map((line) => line.textContent)).toEqual(['Новая1\u00a0500 USDПереговоры', 'Старая(закрыта)0 RUB']);
    const leads = screen.getByText('Лиды (2)').closest('[data-slot=related-leads]') as HTMLElement;
    expect([...leads.querySelectorAll('li')].map((line) => line.textContent)).toEqual(['Без имениODD', 'lead@mail.ruКвалифицирован']);
  });

  it('creates a contact with no company and no workspace, and finds it by the joined search', async () => {
    show('contacts');
    await screen.findByText('Контактов пока нет');
    fireEvent.click(screen.getByRole('button', { name: 'Новый контакт' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('button', { name: 'Создать' })).toHaveProperty('disabled', true);
    fireEvent.change(within(dialog).getByLabelText('Имя'), { target: { value: ' Вера ' } });
    fireEvent.change(within(dialog).getByLabelText('Фамилия'), { target: { value: ' Орлова ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getAll('SELECT firstName, lastName, email, companyId, organizationId FROM "Contact"')).toEqual([
      { firstName: 'Вера', lastName: 'Орлова', email: null, companyId: null, organizationId: null },
    ]);
    fireEvent.change(await screen.findByPlaceholderText('Поиск по имени, email, компании…'), { target: { value: 'Вера Орл' } });
    await screen.findByText('Вера Орлова');
  });
});
