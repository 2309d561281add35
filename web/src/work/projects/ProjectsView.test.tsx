// @vitest-environment jsdom
// The projects section against the real native store (store-host): what is drawn, and what each
// gesture writes.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import type { OpenTarget } from '../../frame/navigation';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { LAYOUT_KEY } from './projects.logic';
import { ProjectsView } from './ProjectsView';

/** Records the statements run inside write transactions and every plain statement. */
function recording(inner: DbTransport) {
  const transactions: string[] = [];
  const plain: string[] = [];
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'txExecute' && 'sql' in args) transactions.push(args.sql);
      if (op === 'execute' && 'sql' in args) plain.push(args.sql);
      return inner.call(op, args);
    },
    onTablesChanged: (handler) => inner.onTablesChanged(handler),
  };
  return { transport, transactions, plain };
}

let host: HostTransport;
let db: Database;
let log: { transactions: string[]; plain: string[] };
let dbCount = 0;

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(() => {
  host = startStoreHost();
  const { transport, transactions, plain } = recording(host);
  log = { transactions, plain };
  db = openDatabase(`projects-${++dbCount}.db`, appSchema, { transport });
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  // The unmounted views stop their watches on the next turn; let them go before the store does.
  await new Promise((resolve) => setTimeout(resolve, 20));
  vi.restoreAllMocks();
  await host.close();
});

function renderView(openTarget: OpenTarget | null = null, onNavigate = vi.fn()) {
  const view = (target: OpenTarget | null) => (
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <ProjectsView openTarget={target ?? undefined} onNavigate={onNavigate} />
      </TooltipProvider>
    </DatabaseProvider>
  );
  const result = render(view(openTarget));
  return { ...result, onNavigate, retarget: (target: OpenTarget | null) => result.rerender(view(target)) };
}

interface Seed {
  id: string;
  name?: string;
  status?: string | null;
  dealId?: string | null;
  dueDate?: string | null;
}

async function seed(projects: Seed[], extra?: (tx: { execute: Database['execute'] }) => Promise<void>) {
  await db.writeTransaction(async (tx) => {
    for (const [index, project] of projects.entries()) {
      await tx.execute('INSERT INTO "Project"(id, name, status, progress, dealId, dueDate, budget, budgetCurrency, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [
        project.id,
        project.name ?? `Проект ${project.id}`,
        project.status === undefined ? 'ACTIVE' : project.status,
        0,
        project.dealId ?? null,
        project.dueDate ?? null,
        1000,
        'USD',
        new Date(Date.UTC(2026, 0, 1) + index * 1000).toISOString(),
        '2026-01-01T00:00:00.000Z',
      ]);
    }
    if (extra) await extra(tx as never);
  });
  for (let next = await db.getNextCrudTransaction(); next; next = await db.getNextCrudTransaction()) await next.complete();
  log.transactions.length = 0;
  log.plain.length = 0;
}

const project = (id: string) =>
  db.getOptional<Record<string, unknown>>('SELECT name, description, status, progress, dueDate, companyId, budget, budgetOriginal, budgetCurrency FROM "Project" WHERE id = ?', [id]);

async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  const item = await screen.findByRole('option', { name: option });
  fireEvent.keyDown(item, { key: 'Enter' });
}

describe('the projects section', () => {
  it('starts empty and creates an active RUB project with zero budget from the field', async () => {
    const success = vi.spyOn(toast, 'success');
    renderView();
    await screen.findByText('Проектов пока нет');
    expect(screen.queryByRole('textbox', { name: 'Поиск проектов…' })).toBeNull();
    const field = screen.getByRole('textbox', { name: 'Новый проект…' }) as HTMLInputElement;
    expect(screen.getByRole('button', { name: 'Создать' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: '  Сайт Кедра ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByRole('button', { name: 'Сайт Кедра', expanded: false });
    expect(field.value).toBe('');
    expect(success).toHaveBeenCalledWith('Проект создан');
    const rows = await db.getAll('SELECT name, status, progress, budget, budgetCurrency, budgetOriginal, createdAt = updatedAt AS same FROM "Project"');
    expect(rows).toEqual([{ name: 'Сайт Кедра', status: 'ACTIVE', progress: 0, budget: 0, budgetCurrency: 'RUB', budgetOriginal: 0, same: 1 }]);
  });

  it('deletes 120 selected projects with statements of 50, 50 and 20 ids in one transaction', async () => {
    const ids = Array.from({ length: 120 }, (_, index) => `p${String(index).padStart(3, '0')}`);
    await seed([...ids.map((id) => ({ id })), { id: 'keep', name: 'Оставить' }], async (tx) => {
      await tx.execute('INSERT INTO "Task"(id, title, projectId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?)', ['t1', 'Задача', 'p000', 'x', 'x']);
    });
    const success = vi.spyOn(toast, 'success');
    renderView();
    const search = await screen.findByRole('textbox', { name: 'Поиск проектов…' });
    fireEvent.change(search, { target: { value: 'Проект p' } });
    await waitFor(() => expect(screen.queryByText('Оставить')).toBeNull());
    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все проекты' }));
    await screen.findByText('Выбрано: 120');
    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Удалить проекты (120)?' });
    expect(within(dialog).getByText('Выбранные проекты и связанные с ними задачи будут удалены. Действие необратимо.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Удалено проектов: 120'));
    expect(log.transactions.map((sql) => (sql.match(/\?/g) ?? []).length)).toEqual([50, 50, 20]);
    expect(await db.getAll('SELECT id FROM "Project"')).toEqual([{ id: 'keep' }]);
    // The tasks stay; the server removes them and the removal arrives through sync.
    expect(await db.getAll('SELECT projectId FROM "Task"')).toEqual([{ projectId: 'p000' }]);
    const upload = await db.getNextCrudTransaction();
    expect(upload?.crud.length).toBe(120);
    // The selection is gone with them.
    fireEvent.change(search, { target: { value: '' } });
    await screen.findByText('Оставить');
    expect(screen.getByText('Выбрать все')).toBeTruthy();
  });

  it('counts subtasks, lists at most 50 tasks, and adds a task to the expanded project', async () => {
    await seed([{ id: 'p1', name: 'Большой' }], async (tx) => {
      for (let index = 0; index < 60; index += 1) {
        const at = new Date(Date.UTC(2026, 1, 1) + index * 1000).toISOString();
        await tx.execute('INSERT INTO "Task"(id, title, status, projectId, parentId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)', [
          `t${index}`,
          `Задача ${index}`,
          index === 59 ? 'DONE' : 'TODO',
          'p1',
          index % 2 === 0 ? null : 't0',
          at,
          at,
        ]);
      }
    });
    renderView();
    await screen.findByText('60 задач');
    fireEvent.click(screen.getByRole('button', { name: 'Большой', expanded: false }));
    await screen.findByText('Задача 59');
    expect(document.querySelectorAll('[data-slot="project-task"]').length).toBe(50);
    expect(screen.queryByText('Задача 9')).toBeNull(); // the oldest ten are left out
    expect(screen.getByText('Задача 59').className).toContain('line-through');

    const field = screen.getByRole('textbox', { name: 'Новая задача в проект…' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: ' Созвон ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('61 задач');
    expect(field.value).toBe('');
    const [added] = await db.getAll('SELECT status, priority, projectId, parentId FROM "Task" WHERE title = ?', ['Созвон']);
    expect(added).toEqual({ status: 'TODO', priority: 'MEDIUM', projectId: 'p1', parentId: null });
  });

  it('marks an overdue project in the list, and its deal badge opens the deal', async () => {
    const yesterday = new Date(Date.now() - 86_400_000).toISOString().slice(0, 10) + 'T00:00:00.000Z';
    await seed(
      [
        { id: 'late', name: 'Просроченный', status: 'ON_HOLD', dueDate: yesterday, dealId: 'd1' },
        { id: 'done', name: 'Сданный', status: 'COMPLETED', dueDate: yesterday, dealId: 'gone' },
      ],
      async (tx) => {
        await tx.execute('INSERT INTO "Deal"(id, title, createdAt, updatedAt) VALUES (?, ?, ?, ?)', ['d1', 'Сайт для Кедра', 'x', 'x']);
      },
    );
    const { onNavigate } = renderView();
    await screen.findByText('Просроченный');
    expect(document.querySelectorAll('[data-slot="overdue"]').length).toBe(1);
    const late = screen.getByText('Просроченный').closest('[data-slot="project-row"]') as HTMLElement;
    expect(within(late).getByTitle('Просрочен дедлайн проекта').textContent).toBe('⚠ просрочен');
    fireEvent.click(within(late).getByTitle('Из сделки: Сайт для Кедра'));
    expect(onNavigate).toHaveBeenCalledWith('deals', 'd1');
    // The deal of the other project is not here: the badge still opens it.
    const done = screen.getByText('Сданный').closest('[data-slot="project-row"]') as HTMLElement;
    expect(within(done).getByTitle('Открыть сделку')).toBeTruthy();
  });

  it('changes status from a card; choosing "Активен" for a project without status writes nothing', async () => {
    localStorage.setItem(LAYOUT_KEY, 'board');
    await seed([{ id: 'bare', name: 'Без статуса', status: null }]);
    const success = vi.spyOn(toast, 'success');
    renderView();
    const card = (await screen.findByText('Без статуса')).closest('article') as HTMLElement;
    expect(card.closest('[data-slot="project-column"]')?.getAttribute('data-code')).toBe('ACTIVE');
    const select = within(card).getByRole('combobox', { name: 'Статус' });
    fireEvent.change(select, { target: { value: 'ACTIVE' } });
    fireEvent.change(select, { target: { value: 'COMPLETED' } });
    await waitFor(() => expect(success).toHaveBeenCalledWith('→ Завершён'));
    expect(success).toHaveBeenCalledTimes(1);
    expect(log.plain.filter((sql) => sql.startsWith('UPDATE'))).toHaveLength(1);
    expect((await project('bare'))?.status).toBe('COMPLETED');
  });

  it('moves a dropped card to the column under it, by the remembered card when the drag data is empty', async () => {
    localStorage.setItem(LAYOUT_KEY, 'board');
    await seed([{ id: 'p1', name: 'Перетаскиваемый', status: 'ACTIVE' }]);
    const success = vi.spyOn(toast, 'success');
    renderView();
    const card = (await screen.findByText('Перетаскиваемый')).closest('[draggable="true"]') as HTMLElement;
    // A drag whose data cannot be read back, as some drag sources give.
    const dataTransfer = { setData: vi.fn(), getData: () => '', effectAllowed: '', dropEffect: '' };
    const column = screen.getByRole('region', { name: 'Завершён' });
    fireEvent.dragStart(card, { dataTransfer });
    expect(dataTransfer.setData).toHaveBeenCalledWith('text/plain', 'p1');
    fireEvent.dragOver(column, { dataTransfer });
    expect(column.className).toContain('ring-primary');
    fireEvent.drop(column, { dataTransfer });
    await waitFor(() => expect(success).toHaveBeenCalledWith('→ Завершён'));
    expect((await project('p1'))?.status).toBe('COMPLETED');
    await waitFor(() => expect(screen.getByText('Перетаскиваемый').closest('[data-slot="project-column"]')?.getAttribute('data-code')).toBe('COMPLETED'));
    expect(column.className).not.toContain('ring-primary');
  });

  it('saves the editor: a budget that is not a number writes 0 to both columns and keeps the currency', async () => {
    await seed([{ id: 'p1', name: 'Сайт' }], async (tx) => {
      await tx.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c1', 'ООО Кедр']);
    });
    renderView();
    await screen.findByText('Сайт');
    fireEvent.click(screen.getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog', { name: 'Редактировать проект' });
    const budget = (await within(dialog).findByLabelText('Бюджет, ₽')) as HTMLInputElement;
    expect(budget.value).toBe('1000');
    fireEvent.change(budget, { target: { value: 'много' } });
    fireEvent.change(within(dialog).getByLabelText('Описание'), { target: { value: '  Новый сайт ' } });
    const due = within(dialog).getByLabelText('Дедлайн');
    fireEvent.change(due, { target: { value: '31.12.2026' } });
    fireEvent.blur(due);
    await choose(within(dialog).getByLabelText('Компания'), 'ООО Кедр');
    fireEvent.keyDown(within(dialog).getByLabelText('Название'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await project('p1')).toEqual({
      name: 'Сайт',
      description: 'Новый сайт',
      status: 'ACTIVE',
      progress: 0,
      dueDate: '2026-12-31T00:00:00.000Z',
      companyId: 'c1',
      budget: 0,
      budgetOriginal: 0,
      budgetCurrency: 'USD',
    });
  });

  it('saves a budget written the Russian way, with blanks between the thousands and a decimal comma', async () => {
    await seed([{ id: 'p1', name: 'Сайт' }]);
    renderView();
    await screen.findByText('Сайт');
    fireEvent.click(screen.getByRole('button', { name: 'Редактировать' }));
    const dialog = await screen.findByRole('dialog', { name: 'Редактировать проект' });
    const budget = (await within(dialog).findByLabelText('Бюджет, ₽')) as HTMLInputElement;
    fireEvent.change(budget, { target: { value: '1 200 000,5' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await project('p1')).toMatchObject({ budget: 1_200_000.5, budgetOriginal: 1_200_000.5 });
  });

  it('searches names and company names in any letter case, on the list and the board', async () => {
    await seed([{ id: 'p1', name: 'Сайт' }, { id: 'p2', name: 'Лендинг КЕДРА' }, { id: 'p3', name: 'Бренд', status: null }], async (tx) => {
      await tx.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c1', 'ООО Кедр']);
      await tx.execute('UPDATE "Project" SET companyId = ? WHERE id = ?', ['c1', 'p1']);
    });
    renderView();
    const search = await screen.findByRole('textbox', { name: 'Поиск проектов…' });
    fireEvent.change(search, { target: { value: 'кедр' } });
    await waitFor(() => expect(document.querySelectorAll('[data-slot="project-name"]').length).toBe(2));
    expect(screen.queryByText('Бренд')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Доска' }));
    await waitFor(() => expect(document.querySelectorAll('[data-slot="project-column"] [data-project-id]').length).toBe(2));
    fireEvent.change(search, { target: { value: 'бРЕНД' } });
    const card = (await screen.findByText('Бренд')).closest('[data-slot="project-column"]');
    expect(card?.getAttribute('data-code')).toBe('ACTIVE');
    fireEvent.change(search, { target: { value: 'нет такого' } });
    await screen.findByText('Ничего не найдено');
  });

  it('opens a target in the list for this visit, leaving the stored board as it is', async () => {
    localStorage.setItem(LAYOUT_KEY, 'board');
    await seed([{ id: 'p1', name: 'Первый' }, { id: 'p2', name: 'Второй' }]);
    const first = renderView();
    await screen.findByRole('region', { name: 'Активен' });
    first.retarget({ id: 'p1', n: 1 });
    await screen.findByRole('button', { name: 'Первый', expanded: true });
    await screen.findByText('В проекте пока нет задач.');
    expect(localStorage.getItem(LAYOUT_KEY)).toBe('board');
    first.unmount();
    renderView();
    await screen.findByRole('region', { name: 'Активен' });
  });
});
