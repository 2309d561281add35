// @vitest-environment jsdom
// The tasks section against the real native store (store-host): what is drawn, and what each
// gesture writes.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../bridge/db';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, type Database } from '../store/database';
import { DatabaseProvider } from '../store/databaseContext';
import { appSchema } from '../store/databaseSchema';
import { TooltipProvider, toast } from '../ui';
import { TaskBoard, type OpenTarget } from './TaskBoard';
import { COLUMNS_KEY } from './taskColumns.logic';
import { LAYOUT_KEY } from './tasks.logic';

/** Records the statements run inside write transactions and each task status update (status, id);
 * `failUpdates` makes task updates fail. */
let failUpdates = false;
let taskUpdates: unknown[][] = [];
function recording(inner: DbTransport) {
  const statements: string[] = [];
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'txExecute' && 'sql' in args) statements.push(args.sql);
      if (op === 'execute' && 'sql' in args && args.sql.startsWith('UPDATE "Task" SET status')) {
        taskUpdates.push([args.params[0], args.params.at(-1)]);
      }
      if (failUpdates && op === 'execute' && 'sql' in args && args.sql.startsWith('UPDATE "Task"')) return Promise.reject(new Error('disk I/O error'));
      return inner.call(op, args);
    },
    onTablesChanged: (handler) => inner.onTablesChanged(handler),
  };
  return { transport, statements };
}

let host: HostTransport;
let db: Database;
let txStatements: string[];
let dbCount = 0;

beforeAll(() => {
  // Writes go through a real store in another process; on a busy machine they take a while.
  configure({ asyncUtilTimeout: 10_000 });
  // Radix asks for these; the test document has no layout engine.
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(() => {
  failUpdates = false;
  taskUpdates = [];
  host = startStoreHost();
  const { transport, statements } = recording(host);
  txStatements = statements;
  db = openDatabase(`board-${++dbCount}.db`, appSchema, { transport });
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await host.close();
});

function renderBoard(openTarget: OpenTarget | null = null) {
  const view = (target: OpenTarget | null) => (
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <TaskBoard openTarget={target ?? undefined} onNavigate={() => {}} />
      </TooltipProvider>
    </DatabaseProvider>
  );
  const result = render(view(openTarget));
  return { ...result, retarget: (target: OpenTarget | null) => result.rerender(view(target)) };
}

interface Seed {
  id: string;
  title?: string;
  status?: string;
  projectId?: string | null;
  dueDate?: string | null;
  parentId?: string | null;
  updatedAt?: string;
  description?: string | null;
}

async function seed(tasks: Seed[]) {
  await db.writeTransaction(async (tx) => {
    for (const [index, task] of tasks.entries()) {
      await tx.execute(
        'INSERT INTO "Task"(id, title, status, priority, projectId, dueDate, parentId, description, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [
          task.id,
          task.title ?? `Задача ${task.id}`,
          task.status ?? 'TODO',
          'MEDIUM',
          task.projectId ?? null,
          task.dueDate ?? null,
          task.parentId ?? null,
          task.description ?? null,
          '2026-01-01T00:00:00.000Z',
          // Later seeds are more recent, so they come first.
          task.updatedAt ?? new Date(Date.UTC(2026, 0, 1) + index * 1000).toISOString(),
        ],
      );
    }
  });
  // Seeding is not what the tests look at in the upload queue.
  for (let next = await db.getNextCrudTransaction(); next; next = await db.getNextCrudTransaction()) await next.complete();
  txStatements.length = 0;
}

/** The titles of the list rows drawn, top to bottom. */
const rowTitles = () => [...document.querySelectorAll('[data-slot="task-title"]')].map((title) => title.textContent);
const taskStatus = async (id: string) => (await db.getOptional<{ status: string }>('SELECT status FROM "Task" WHERE id = ?', [id]))?.status;

/** Opens a Radix select with the keyboard and picks an option by its text. */
async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  const item = await screen.findByRole('option', { name: option });
  fireEvent.keyDown(item, { key: 'Enter' });
}

describe('the task list', () => {
  it('starts empty, adds a task from the quick-add field, and shows the filter bar once there is one', async () => {
    const success = vi.spyOn(toast, 'success');
    renderBoard();
    await screen.findByText('Задач пока нет');
    expect(screen.getByText('Добавьте первую задачу в поле выше.')).toBeTruthy();
    expect(screen.queryByRole('textbox', { name: 'Поиск задач…' })).toBeNull();

    const field = screen.getByRole('textbox', { name: 'Новая задача…' }) as HTMLInputElement;
    const add = screen.getByRole('button', { name: 'Добавить' });
    expect(add.hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: '  Подготовить бриф ' } });
    fireEvent.keyDown(field, { key: 'Enter' });

    await screen.findByRole('button', { name: 'Подготовить бриф', expanded: false });
    expect(field.value).toBe('');
    expect(success).toHaveBeenCalledWith('Задача добавлена');
    expect(screen.getByRole('textbox', { name: 'Поиск задач…' })).toBeTruthy();
    const rows = await db.getAll('SELECT title, status, priority, projectId, parentId, assigneeIds, createdAt = updatedAt AS same FROM "Task"');
    expect(rows).toEqual([{ title: 'Подготовить бриф', status: 'TODO', priority: 'MEDIUM', projectId: null, parentId: null, assigneeIds: null, same: 1 }]);
  });

  it('changes 120 selected tasks with three statements of 50, 50 and 20 ids in one upload transaction', async () => {
    const ids = Array.from({ length: 120 }, (_, index) => `t${String(index).padStart(3, '0')}`);
    await seed(ids.map((id) => ({ id })));
    const success = vi.spyOn(toast, 'success');
    renderBoard();
    await screen.findByText('Выбрать все');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все задачи' }));
    await screen.findByText('Выбрано: 120');
    await choose(screen.getByRole('combobox', { name: 'В статус →' }), 'На проверке');

    await waitFor(() => expect(success).toHaveBeenCalledWith('Статус изменён: 120'));
    expect(txStatements.map((sql) => (sql.match(/\?/g) ?? []).length - 2)).toEqual([50, 50, 20]);
    const upload = await db.getNextCrudTransaction();
    expect(upload?.crud).toHaveLength(120);
    expect(new Set(upload?.crud.map((entry) => `${entry.op} ${entry.opData?.status}`))).toEqual(new Set(['PATCH IN_REVIEW']));
    await upload?.complete();
    expect(await db.getNextCrudTransaction()).toBeNull();
    await screen.findByText('Выбрать все');
  }, 30_000);

  it("a list row's checkboxes select that task alone and mark it done, and show it", async () => {
    await seed([{ id: 'a', title: 'Смета' }, { id: 'b', title: 'Бриф' }]);
    renderBoard();
    const box = (title: string, name: string) => {
      const row = screen.getByRole('button', { name: title }).closest('[data-slot="task-row"]') as HTMLElement;
      return within(row).getByRole('checkbox', { name });
    };
    await screen.findByRole('button', { name: 'Смета', expanded: false });
    fireEvent.click(box('Смета', 'Выбрать задачу'));
    await screen.findByText('Выбрано: 1');
    expect([box('Смета', 'Выбрать задачу'), box('Бриф', 'Выбрать задачу')].map((el) => el.getAttribute('aria-checked'))).toEqual(['true', 'false']);

    fireEvent.click(box('Смета', 'Отметить выполненной'));
    await waitFor(() => expect(box('Смета', 'Отметить выполненной').getAttribute('aria-checked')).toBe('true'));
    expect(taskUpdates).toEqual([['DONE', 'a']]);
    expect(box('Бриф', 'Отметить выполненной').getAttribute('aria-checked')).toBe('false');
  });

  it('keeps tasks selected while the search hides them, and a bulk delete removes them too', async () => {
    await seed([{ id: 'a', title: 'Смета' }, { id: 'b', title: 'Бриф' }, { id: 'c', title: 'Договор' }]);
    renderBoard();
    await screen.findByText('Смета');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все задачи' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Поиск задач…' }), { target: { value: 'бриф' } });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Смета', expanded: false })).toBeNull());
    expect(screen.getByText('Выбрано: 3')).toBeTruthy();

    const bar = document.querySelector('[data-slot="selection-bar"]') as HTMLElement;
    fireEvent.click(within(bar).getByRole('button', { name: 'Удалить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Удалить задачи (3)?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await screen.findByText('Задач пока нет');
    expect(await db.getAll('SELECT id FROM "Task"')).toEqual([]);
    expect(txStatements).toHaveLength(1);
  });

  it('deletes one task after confirmation, collapsing it first', async () => {
    await seed([{ id: 'a', title: 'Альфа' }, { id: 'b', title: 'Бета' }]);
    const success = vi.spyOn(toast, 'success');
    renderBoard({ id: 'a', n: 1 });
    const row = (await screen.findByRole('button', { name: 'Альфа', expanded: true })).closest('[data-slot="task-row"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Удалить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Удалить задачу?' });
    expect(within(dialog).getByText('Действие необратимо. Задача и её детали будут удалены.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(rowTitles()).toEqual(['Бета']));
    expect(success).toHaveBeenCalledWith('Задача удалена');
    expect(await db.getAll('SELECT id FROM "Task"')).toEqual([{ id: 'b' }]);
    expect(document.querySelector('[data-slot="task-details"]')).toBeNull();
  });

  it('filters by project, "Без проекта" and overdue, and says "Ничего не найдено" when nothing is left', async () => {
    await db.execute('INSERT INTO "Project"(id, name) VALUES (?, ?)', ['p1', 'Сайт']);
    const yesterday = new Date(Date.now() - 36 * 3600_000).toISOString();
    await seed([
      { id: 'a', title: 'В проекте', projectId: 'p1' },
      { id: 'b', title: 'Без проекта, просрочена', dueDate: yesterday, status: 'IN_REVIEW' },
      { id: 'c', title: 'Готова, просрочена', dueDate: yesterday, status: 'DONE' },
    ]);
    renderBoard();
    await screen.findByRole('button', { name: 'В проекте', expanded: false });

    // The triggers name the chosen entry before the entries are mounted, and after a choice.
    expect(screen.getByRole('combobox', { name: 'Статус' }).textContent).toBe('Все статусы');
    expect((await screen.findByRole('combobox', { name: 'Проект' })).textContent).toBe('Все проекты');
    await choose(screen.getByRole('combobox', { name: 'Проект' }), 'Без проекта');
    await waitFor(() => expect(rowTitles()).toEqual(['Готова, просрочена', 'Без проекта, просрочена']));
    expect(screen.getByRole('combobox', { name: 'Проект' }).textContent).toBe('Без проекта');
    // Typing on the focused trigger picks an entry without opening the list.
    const status = screen.getByRole('combobox', { name: 'Статус' });
    fireEvent.focus(status);
    fireEvent.keyDown(status, { key: 'Г' });
    await waitFor(() => expect(rowTitles()).toEqual(['Готова, просрочена']));
    expect(status.textContent).toBe('Готово');
    fireEvent.keyDown(status, { key: 'Enter' });
    fireEvent.keyDown(await screen.findByRole('option', { name: 'Все статусы' }), { key: 'Enter' });
    await waitFor(() => expect(rowTitles()).toEqual(['Готова, просрочена', 'Без проекта, просрочена']));
    fireEvent.click(screen.getByRole('button', { name: 'Просроченные' }));
    await waitFor(() => expect(rowTitles()).toEqual(['Без проекта, просрочена']));
    expect(within(screen.getByRole('button', { name: 'Без проекта, просрочена' }).parentElement!).getByText(yesterday.slice(0, 10))).toBeTruthy();
    await choose(screen.getByRole('combobox', { name: 'Проект' }), 'Сайт');
    await screen.findByText('Ничего не найдено');
  });

  it('an open target clears the filters and expands the task; a subtask id expands nothing', async () => {
    await seed([{ id: 'a', title: 'Альфа' }, { id: 'b', title: 'Бета', status: 'DONE' }, { id: 's', title: 'Подзадача', parentId: 'b' }]);
    const view = renderBoard();
    await screen.findByRole('button', { name: 'Альфа', expanded: false });
    fireEvent.change(screen.getByRole('textbox', { name: 'Поиск задач…' }), { target: { value: 'альфа' } });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Бета' })).toBeNull());

    view.retarget({ id: 'b', n: 1 });
    await screen.findByRole('button', { name: 'Бета', expanded: true });
    expect((screen.getByRole('textbox', { name: 'Поиск задач…' }) as HTMLInputElement).value).toBe('');
    expect(await screen.findByText('Подзадача')).toBeTruthy();
    expect(screen.getByTitle('Подзадачи').textContent).toBe('0/1');

    view.retarget({ id: 's', n: 2 });
    await waitFor(() => expect(screen.queryAllByRole('button', { expanded: true })).toHaveLength(0));
    expect(rowTitles().sort()).toEqual(['Альфа', 'Бета']);
  });
});

describe('the board', () => {
  beforeEach(() => {
    localStorage.setItem(LAYOUT_KEY, 'board');
  });

  function dataTransfer() {
    const data = new Map<string, string>();
    return { setData: (type: string, value: string) => void data.set(type, value), getData: (type: string) => data.get(type) ?? '', effectAllowed: '', dropEffect: '' };
  }
  const column = (name: string) => screen.getByRole('region', { name });
  const card = (title: string) => screen.getByText(title).closest('[data-slot="task-card"]') as HTMLElement;

  it('shows "4/3" in amber for a limit of 3 and still takes a drop; the new status is written', async () => {
    localStorage.setItem(COLUMNS_KEY, JSON.stringify([{ code: 'IN_PROGRESS', limit: 3 }]));
    const working: Seed[] = ['w1', 'w2', 'w3', 'w4'].map((id) => ({ id, status: 'IN_PROGRESS' }));
    await seed([...working, { id: 'n', title: 'Новая', status: 'TODO' }]);
    const success = vi.spyOn(toast, 'success');
    renderBoard();
    await screen.findByText('Новая');
    const count = within(column('В работе')).getByText('4/3');
    expect(count.dataset.over).toBe('true');
    expect(column('В работе').className).toContain('amber');

    const transfer = dataTransfer();
    fireEvent.dragStart(card('Новая'), { dataTransfer: transfer });
    fireEvent.dragOver(column('В работе'), { dataTransfer: transfer });
    fireEvent.drop(column('В работе'), { dataTransfer: transfer });
    await waitFor(() => expect(within(column('В работе')).getByText('5/3')).toBeTruthy());
    await waitFor(() => expect(success).toHaveBeenCalledWith('→ В работе'));
    expect(await taskStatus('n')).toBe('IN_PROGRESS');
  });

  it('a drop on the card’s own column writes nothing and says nothing; a hidden column is gone but still offered', async () => {
    localStorage.setItem(COLUMNS_KEY, JSON.stringify([{ code: 'IN_REVIEW', hidden: true }, { code: 'DONE', label: 'Сделано' }]));
    await seed([{ id: 'a', title: 'Альфа' }, { id: 'r', title: 'На ревью', status: 'IN_REVIEW' }]);
    const success = vi.spyOn(toast, 'success');
    renderBoard();
    await screen.findByText('Альфа');
    expect(screen.queryByText('На ревью')).toBeNull();
    expect(screen.queryByRole('region', { name: 'На проверке' })).toBeNull();
    expect(screen.getAllByRole('region').map((region) => region.getAttribute('aria-label'))).toEqual(['Сделано', 'К выполнению', 'В работе']);

    const transfer = dataTransfer();
    fireEvent.dragStart(card('Альфа'), { dataTransfer: transfer });
    fireEvent.drop(column('К выполнению'), { dataTransfer: transfer });

    // The card's select offers the hidden status, and choosing it moves the card off the board.
    const select = within(card('Альфа')).getByRole('combobox', { name: 'Статус' }) as HTMLSelectElement;
    expect([...select.options].map((option) => option.text)).toEqual(['→ На проверке', '→ Сделано', '→ К выполнению', '→ В работе']);
    fireEvent.change(select, { target: { value: 'IN_REVIEW' } });
    await waitFor(() => expect(screen.queryByText('Альфа')).toBeNull());
    await waitFor(() => expect(success).toHaveBeenCalledWith('→ На проверке'));
    expect(await taskStatus('a')).toBe('IN_REVIEW');
    // The drop came before the change, so its write and its toast, had there been any, came first.
    expect(taskUpdates).toEqual([['IN_REVIEW', 'a']]);
    expect(success).toHaveBeenCalledTimes(1);
  });

  it('a drop shows the card in its new column at once, and puts it back when the write fails', async () => {
    await seed([{ id: 'a', title: 'Альфа' }]);
    const error = vi.spyOn(toast, 'error');
    renderBoard();
    await screen.findByText('Альфа');
    failUpdates = true;
    const transfer = dataTransfer();
    fireEvent.dragStart(card('Альфа'), { dataTransfer: transfer });
    fireEvent.drop(column('Готово'), { dataTransfer: transfer });
    expect(within(column('Готово')).getByText('Альфа')).toBeTruthy();
    await waitFor(() => expect(error).toHaveBeenCalledWith('Не удалось сохранить изменения'));
    await waitFor(() => expect(within(column('К выполнению')).getByText('Альфа')).toBeTruthy());
    expect(await taskStatus('a')).toBe('TODO');
  });

  it('a drop falls back to the remembered card when the drag data is empty', async () => {
    await seed([{ id: 'a', title: 'Альфа' }]);
    renderBoard();
    await screen.findByText('Альфа');
    fireEvent.dragStart(card('Альфа'), { dataTransfer: dataTransfer() });
    fireEvent.drop(column('Готово'), { dataTransfer: dataTransfer() });
    await waitFor(async () => expect(await taskStatus('a')).toBe('DONE'));
  });

  it('the columns dialog: "Сбросить" then "Отмена" keeps the saved columns; a saved blank label reads as the default', async () => {
    localStorage.setItem(COLUMNS_KEY, JSON.stringify([{ code: 'DONE', label: 'Сделано', limit: 2 }]));
    await seed([{ id: 'a', title: 'Альфа' }]);
    renderBoard();
    await screen.findByText('Альфа');
    const stored = localStorage.getItem(COLUMNS_KEY);

    fireEvent.click(screen.getByRole('button', { name: 'Колонки' }));
    let dialog = await screen.findByRole('dialog', { name: 'Колонки доски задач' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сбросить' }));
    expect((within(dialog).getAllByRole('textbox', { name: 'Подпись колонки' })[0] as HTMLInputElement).value).toBe('К выполнению');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Отмена' }));
    expect(localStorage.getItem(COLUMNS_KEY)).toBe(stored);
    expect(screen.getByRole('region', { name: 'Сделано' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Колонки' }));
    dialog = await screen.findByRole('dialog', { name: 'Колонки доски задач' });
    fireEvent.change(within(dialog).getAllByRole('textbox', { name: 'Подпись колонки' })[0], { target: { value: '  ' } });
    fireEvent.change(within(dialog).getAllByRole('spinbutton', { name: 'WIP-лимит' })[0], { target: { value: '0' } });
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Скрыть' })[3]);
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Выше' })[1]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Сохранить' }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getAllByRole('region').map((region) => region.getAttribute('aria-label'))).toEqual(['К выполнению', 'Готово', 'В работе']);
    expect(JSON.parse(localStorage.getItem(COLUMNS_KEY) ?? '[]')).toEqual([
      { code: 'TODO', label: 'К выполнению', color: '#94a3b8', hidden: false, limit: null },
      { code: 'DONE', label: 'Готово', color: '#10b981', hidden: false, limit: null },
      { code: 'IN_PROGRESS', label: 'В работе', color: '#3b82f6', hidden: false, limit: null },
      { code: 'IN_REVIEW', label: 'На проверке', color: '#f59e0b', hidden: true, limit: null },
    ]);
  });
});

describe('import and layout', () => {
  it('imports the rows of a CSV file in one transaction, by the import rules', async () => {
    renderBoard();
    await screen.findByText('Задач пока нет');
    fireEvent.click(screen.getByRole('button', { name: 'Импорт' }));
    const file = new File(['Название;Статус;Приоритет;Дедлайн;Описание\nСмета;done;high;2026-12-14;\n;DONE;LOW;;\nБриф;Готово;;14.12.2026; срочно \n'], 'tasks.csv', {
      type: 'text/csv',
    });
    fireEvent.change(await screen.findByLabelText('CSV-файл'), { target: { files: [file] } });
    await screen.findByText('Файл: tasks.csv · строк: 3');
    fireEvent.click(screen.getByRole('button', { name: 'Импортировать' }));
    await screen.findByRole('button', { name: 'Смета', expanded: false });
    expect(await db.getAll('SELECT title, status, priority, dueDate, description FROM "Task" ORDER BY title')).toEqual([
      { title: 'Бриф', status: 'TODO', priority: 'MEDIUM', dueDate: null, description: 'срочно' },
      { title: 'Смета', status: 'DONE', priority: 'HIGH', dueDate: '2026-12-14T00:00:00.000Z', description: null },
    ]);
    expect(txStatements).toHaveLength(2);
  });

  it('remembers the chosen layout on the device', async () => {
    await seed([{ id: 'a', title: 'Альфа' }]);
    renderBoard();
    await screen.findByRole('button', { name: 'Альфа', expanded: false });
    fireEvent.click(screen.getByRole('button', { name: 'Доска' }));
    expect(localStorage.getItem(LAYOUT_KEY)).toBe('board');
    await screen.findByRole('region', { name: 'К выполнению' });
  });
});
