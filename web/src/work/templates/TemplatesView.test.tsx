// @vitest-environment jsdom
// The task templates section against the real native store (store-host): the editor-only
// controls, building a template, applying it to a project and deleting it.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { clearSession, setSession } from '../../session/session';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { TEMPLATE_ITEMS_SQL, applyTemplate } from './templates.queries';
import { TemplatesView } from './TemplatesView';

/** `failTasks` makes task inserts inside a transaction fail, after the first one went through. */
let failTasks = false;
function recording(inner: DbTransport) {
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (failTasks && op === 'txExecute' && 'sql' in args && args.sql.startsWith('INSERT INTO "Task"')) {
        const seen = (inserts += 1);
        if (seen > 1) return Promise.reject(new Error('disk I/O error'));
      }
      return inner.call(op, args);
    },
    onTablesChanged: (handler) => inner.onTablesChanged(handler),
  };
  return transport;
}
let inserts = 0;

let host: HostTransport;
let db: Database;
let dbCount = 0;

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(() => {
  failTasks = false;
  inserts = 0;
  host = startStoreHost();
  db = openDatabase(`templates-${++dbCount}.db`, appSchema, { transport: recording(host) });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  clearSession();
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 20));
  await host.close();
});

function signIn(role: string) {
  setSession('token', { id: 'u1', email: 'vera@kedr.example', name: 'Вера', organizationId: 'org1', organizationName: 'Кедр', role });
}

function renderView() {
  return render(
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <TemplatesView />
      </TooltipProvider>
    </DatabaseProvider>,
  );
}

/** A template "Запуск сайта" with three items, and projects of every kind of status. */
async function seed() {
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "TaskTemplate"(id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)', ['tpl', 'Запуск сайта', 'x', 'x']);
    const items: [string, string, string | null, number | null, number][] = [
      ['i2', 'Вёрстка', 'HIGH', 2.5, 1],
      ['i1', 'Макет', null, null, 0],
      ['i3', 'Запуск', 'URGENT', 0, 2],
    ];
    for (const [id, title, priority, hours, order] of items) {
      await tx.execute('INSERT INTO "TaskTemplateItem"(id, title, priority, estimateHours, "order", templateId) VALUES (?, ?, ?, ?, ?, ?)', [id, title, priority, hours, order, 'tpl']);
    }
    const projects: [string, string, string | null][] = [
      ['p1', 'Сайт Кедра', 'ACTIVE'],
      ['p2', 'Старый сайт', 'ARCHIVED'],
      ['p3', 'Без статуса', null],
      ['p4', 'Пауза проекта', 'ON_HOLD'],
    ];
    for (const [id, name, status] of projects) {
      await tx.execute('INSERT INTO "Project"(id, name, status, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?)', [id, name, status, 'x', 'x']);
    }
  });
}

async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  const item = await screen.findByRole('option', { name: option });
  fireEvent.keyDown(item, { key: 'Enter' });
}

describe('the templates section', () => {
  it('applies a three-item template: three TODO tasks in item order with one createdAt; archived projects are not offered', async () => {
    signIn('OWNER');
    await seed();
    const success = vi.spyOn(toast, 'success');
    renderView();
    fireEvent.click(await screen.findByRole('button', { name: 'Применить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Применить шаблон' });
    expect(within(dialog).getByText('«Запуск сайта» развернётся в 3 задач выбранного проекта.')).toBeTruthy();
    const apply = within(dialog).getByRole('button', { name: 'Применить' });
    expect(apply.hasAttribute('disabled')).toBe(true);
    fireEvent.keyDown(within(dialog).getByLabelText('Проект'), { key: 'Enter' });
    const offered = (await screen.findAllByRole('option')).map((option) => option.textContent);
    expect(offered).toEqual(['Пауза проекта', 'Сайт Кедра']);
    fireEvent.keyDown(screen.getByRole('option', { name: 'Сайт Кедра' }), { key: 'Enter' });
    await waitFor(() => expect(apply.hasAttribute('disabled')).toBe(false));
    fireEvent.click(apply);
    await waitFor(() => expect(success).toHaveBeenCalledWith('Создано задач: 3'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    const tasks = await db.getAll<Record<string, unknown>>('SELECT title, status, priority, estimateHours, projectId, parentId, createdAt, updatedAt FROM "Task" ORDER BY rowid');
    expect(tasks.map(({ title, status, priority, estimateHours, projectId, parentId }) => ({ title, status, priority, estimateHours, projectId, parentId }))).toEqual([
      { title: 'Макет', status: 'TODO', priority: 'MEDIUM', estimateHours: null, projectId: 'p1', parentId: null },
      { title: 'Вёрстка', status: 'TODO', priority: 'HIGH', estimateHours: 2.5, projectId: 'p1', parentId: null },
      { title: 'Запуск', status: 'TODO', priority: 'URGENT', estimateHours: 0, projectId: 'p1', parentId: null },
    ]);
    expect(new Set(tasks.flatMap((task) => [task.createdAt, task.updatedAt])).size).toBe(1);

    // The choice is still there when the dialog opens again.
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    const again = await screen.findByRole('dialog', { name: 'Применить шаблон' });
    expect(within(again).getByLabelText('Проект').textContent).toContain('Сайт Кедра');
  });

  it('orders items with the same position by id, in the list and in the tasks made from them', async () => {
    // Equal positions come from an item deleted and another added (the new one takes the count),
    // or from two editors adding at once; written here in neither position nor id order.
    await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "TaskTemplate"(id, name, createdAt, updatedAt) VALUES (?, ?, ?, ?)', ['tpl', 'Ничьи', 'x', 'x']);
      for (const [id, order] of [['i-d', 1], ['i-b', 1], ['i-c', 1], ['i-a', 0]] as const) {
        await tx.execute('INSERT INTO "TaskTemplateItem"(id, title, "order", templateId) VALUES (?, ?, ?, ?)', [id, id, order, 'tpl']);
      }
      await tx.execute('INSERT INTO "Project"(id, name, status, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?)', ['p1', 'Сайт', 'ACTIVE', 'x', 'x']);
    });
    const wanted = ['i-a', 'i-b', 'i-c', 'i-d'];
    expect((await db.getAll<{ id: string }>(TEMPLATE_ITEMS_SQL, ['tpl'])).map((item) => item.id)).toEqual(wanted);
    expect(await applyTemplate(db, 'tpl', 'p1')).toBe(4);
    expect((await db.getAll<{ title: string }>('SELECT title FROM "Task" WHERE projectId = ? ORDER BY rowid', ['p1'])).map((task) => task.title)).toEqual(wanted);
  });

  it('a failing application creates no task and keeps the dialog open', async () => {
    signIn('MANAGER');
    await seed();
    failTasks = true;
    const error = vi.spyOn(toast, 'error');
    renderView();
    fireEvent.click(await screen.findByRole('button', { name: 'Применить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Применить шаблон' });
    await choose(within(dialog).getByLabelText('Проект'), 'Сайт Кедра');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Применить' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Не удалось сохранить изменения'));
    expect(inserts).toBe(2); // the first insert went through before the failure
    expect(await db.getAll('SELECT id FROM "Task"')).toEqual([]);
    expect(screen.getByRole('dialog', { name: 'Применить шаблон' })).toBeTruthy();
  });

  it('an EXECUTOR expands and applies, but gets no create, add or delete controls', async () => {
    signIn('EXECUTOR');
    await seed();
    renderView();
    fireEvent.click(await screen.findByRole('button', { name: /Запуск сайта/ }));
    await screen.findByText('Вёрстка');
    expect(screen.getAllByRole('listitem').map((line) => line.textContent)).toEqual(['Макет', 'ВёрсткаВысокий · 2.5 ч', 'ЗапускСрочно']);
    expect(screen.queryByRole('button', { name: 'Шаблон' })).toBeNull();
    expect(screen.queryByRole('textbox', { name: 'Новый пункт' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Удалить пункт' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Удалить шаблон' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Применить' }).hasAttribute('disabled')).toBe(false);
  });

  it('an editor creates a template, adds items at the end, and deletes it with its items', async () => {
    signIn('ADMIN');
    const success = vi.spyOn(toast, 'success');
    renderView();
    await screen.findByText('Шаблонов пока нет');
    fireEvent.click(screen.getByRole('button', { name: 'Шаблон' }));
    const name = screen.getByRole('textbox', { name: 'Название шаблона' });
    expect(document.activeElement).toBe(name);
    expect(screen.queryByRole('button', { name: 'Шаблон' })).toBeNull();
    fireEvent.change(name, { target: { value: '  Онбординг ' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    await waitFor(() => expect(success).toHaveBeenCalledWith('Шаблон создан'));
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Название шаблона' })).toBeNull());
    const card = await screen.findByRole('button', { name: /Онбординг/ });
    // No item yet: nothing to apply.
    const apply = screen.getByRole('button', { name: 'Применить' });
    expect(apply.hasAttribute('disabled')).toBe(true);
    expect(apply.getAttribute('title')).toBe('Сначала добавьте пункты');
    fireEvent.click(card);
    await screen.findByText('Пунктов пока нет.');

    const title = screen.getByRole('textbox', { name: 'Новый пункт' }) as HTMLInputElement;
    const hours = screen.getByRole('textbox', { name: 'Часы' }) as HTMLInputElement;
    fireEvent.change(title, { target: { value: 'Доступы' } });
    fireEvent.keyDown(title, { key: 'Enter' });
    await screen.findByText('Доступы');
    await choose(screen.getByRole('combobox', { name: 'Приоритет' }), 'Высокий');
    fireEvent.change(title, { target: { value: 'Знакомство' } });
    fireEvent.change(hours, { target: { value: '0' } });
    fireEvent.click(screen.getByRole('button', { name: 'Добавить пункт' }));
    await screen.findByText('Знакомство');
    expect(title.value).toBe('');
    expect(hours.value).toBe('');
    expect(screen.getByRole('combobox', { name: 'Приоритет' }).textContent).toContain('Высокий');
    // Hours with the decimal comma, as a Russian keyboard writes them.
    fireEvent.change(title, { target: { value: 'Отчёт' } });
    fireEvent.change(hours, { target: { value: '1,5' } });
    fireEvent.keyDown(title, { key: 'Enter' });
    await screen.findByText('Отчёт');
    expect(hours.value).toBe('');
    const items = await db.getAll('SELECT title, priority, estimateHours, "order" FROM "TaskTemplateItem" ORDER BY "order"');
    expect(items).toEqual([
      { title: 'Доступы', priority: 'MEDIUM', estimateHours: null, order: 0 },
      { title: 'Знакомство', priority: 'HIGH', estimateHours: 0, order: 1 },
      { title: 'Отчёт', priority: 'HIGH', estimateHours: 1.5, order: 2 },
    ]);

    fireEvent.click(screen.getAllByRole('button', { name: 'Удалить пункт' })[0]);
    await waitFor(() => expect(screen.queryByText('Доступы')).toBeNull());

    await db.execute('INSERT INTO "Task"(id, title, createdAt, updatedAt) VALUES (?, ?, ?, ?)', ['made', 'Сделано из шаблона', 'x', 'x']);
    while (await db.getNextCrudTransaction().then((next) => next?.complete().then(() => true))) {
      // Empty the upload queue, so the delete's own transaction is the one looked at.
    }
    fireEvent.click(screen.getByRole('button', { name: 'Удалить шаблон' }));
    const confirm = await screen.findByRole('dialog', { name: 'Удалить шаблон?' });
    expect(within(confirm).getByText('Пункты шаблона удалятся вместе с ним. Уже созданные задачи не тронутся.')).toBeTruthy();
    fireEvent.click(within(confirm).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Шаблон удалён'));
    await screen.findByText('Шаблонов пока нет');
    expect(await db.getAll('SELECT id FROM "TaskTemplateItem"')).toEqual([]);
    expect(await db.getAll('SELECT id FROM "Task"')).toEqual([{ id: 'made' }]);
    const upload = await db.getNextCrudTransaction();
    expect(upload?.crud.map((entry) => `${entry.op} ${entry.table}`)).toEqual(['DELETE TaskTemplateItem', 'DELETE TaskTemplateItem', 'DELETE TaskTemplate']);
  });
});
