// @vitest-environment jsdom
// The task editor, the details panel and the deadline shift menu against the real native store.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { clearSession, setSession } from '../session/session';
import { openDatabase, type Database } from '../store/database';
import { DatabaseProvider } from '../store/databaseContext';
import { appSchema } from '../store/databaseSchema';
import { TooltipProvider, toast } from '../ui';
import { DeadlineShiftMenu } from './DeadlineShiftMenu';
import { TaskDetailsPanel } from './TaskDetailsPanel';
import { TaskEditor } from './TaskEditor';
import { useEditorTask, useTaskDue } from './tasks.queries';

let host: HostTransport;
let db: Database;
let dbCount = 0;

beforeAll(() => {
  // Writes go through a real store in another process; on a busy machine they take a while.
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(async () => {
  host = startStoreHost();
  db = openDatabase(`editor-${++dbCount}.db`, appSchema, { transport: host });
  await db.execute('INSERT INTO "User"(id, name, email, isActive) VALUES (?, ?, ?, ?), (?, ?, ?, ?), (?, ?, ?, ?)', [
    'u1', 'Анна', 'anna@kedr.example', 1,
    'u2', null, 'igor@kedr.example', null,
    'u9', 'Никита', 'nikita@kedr.example', 0,
  ]);
  await db.execute('INSERT INTO "Project"(id, name) VALUES (?, ?)', ['p1', 'Сайт']);
  await db.execute(
    'INSERT INTO "Task"(id, title, description, status, priority, assigneeIds, estimateHours, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    ['t1', 'Бриф', null, 'TODO', 'MEDIUM', '{"u9","u1"}', null, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'],
  );
});

afterEach(async () => {
  cleanup();
  clearSession();
  vi.restoreAllMocks();
  await host.close();
});

function wrap(node: React.ReactNode) {
  return render(
    <DatabaseProvider database={db}>
      <TooltipProvider>{node}</TooltipProvider>
    </DatabaseProvider>,
  );
}

/** Shows what a hook reads, so a test can wait until a change has reached the page's queries. */
function Probe({ use }: { use: () => string | null | undefined }) {
  return <output>{use() ?? ''}</output>;
}

async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  fireEvent.keyDown(await screen.findByRole('option', { name: option }), { key: 'Enter' });
}

const task = (id = 't1') => db.getOptional<Record<string, unknown>>('SELECT * FROM "Task" WHERE id = ?', [id]);

describe('task editor', () => {
  it('fills the form, saves every field in one statement, and shows the picked day when opened again', async () => {
    const success = vi.spyOn(toast, 'success');
    const onOpenChange = vi.fn();
    const view = wrap(<TaskEditor taskId="t1" open onOpenChange={onOpenChange} />);
    const title = (await screen.findByRole('textbox', { name: 'Название' })) as HTMLInputElement;
    expect(title.value).toBe('Бриф');
    // Only active members have chips (the member list loads apart from the task); the inactive
    // one's id is kept on save.
    expect(await screen.findByRole('button', { name: 'Анна', pressed: true })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'igor@kedr.example', pressed: false })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Никита' })).toBeNull();

    fireEvent.change(title, { target: { value: '  Бриф для Альфы ' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Описание' }), { target: { value: ' Созвон в пятницу ' } });
    fireEvent.change(screen.getByLabelText('Дедлайн'), { target: { value: '14.12.2026' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Оценка, ч' }), { target: { value: '4.5' } });
    fireEvent.click(screen.getByRole('button', { name: 'igor@kedr.example' }));
    await choose(screen.getByRole('combobox', { name: 'Статус' }), 'В работе');
    await choose(screen.getByRole('combobox', { name: 'Проект' }), 'Сайт');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));

    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(success).toHaveBeenCalledWith('Задача обновлена');
    const saved = await task();
    expect(saved).toMatchObject({
      title: 'Бриф для Альфы',
      description: 'Созвон в пятницу',
      status: 'IN_PROGRESS',
      priority: 'MEDIUM',
      dueDate: new Date(2026, 11, 14, 12).toISOString(),
      projectId: 'p1',
      estimateHours: 4.5,
      assigneeIds: '["u1","u2","u9"]',
      completedAt: null,
      parentId: null,
    });
    expect(saved?.updatedAt).not.toBe('2026-01-01T00:00:00.000Z');

    view.unmount();
    wrap(<TaskEditor taskId="t1" open onOpenChange={() => {}} />);
    await waitFor(() => expect((screen.getByLabelText('Дедлайн') as HTMLInputElement).value).toBe('14.12.2026'));
  }, 30_000);

  it('cannot save a blank title, by button or Ctrl+Enter; Ctrl+Enter saves otherwise', async () => {
    const onOpenChange = vi.fn();
    wrap(<TaskEditor taskId="t1" open onOpenChange={onOpenChange} />);
    const title = await screen.findByRole('textbox', { name: 'Название' });
    fireEvent.change(title, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Сохранить' }).hasAttribute('disabled')).toBe(true);
    fireEvent.keyDown(title, { key: 'Enter', ctrlKey: true });
    fireEvent.change(title, { target: { value: 'Новое' } });
    fireEvent.keyDown(title, { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect((await task())?.title).toBe('Новое');
  });

  it('keeps the edits when a synced change arrives while open, and writes the form over it', async () => {
    wrap(
      <>
        <TaskEditor taskId="t1" open onOpenChange={() => {}} />
        <Probe use={() => useEditorTask('t1').data[0]?.title} />
      </>,
    );
    const title = (await screen.findByRole('textbox', { name: 'Название' })) as HTMLInputElement;
    fireEvent.change(title, { target: { value: 'Моя правка' } });
    await db.execute('UPDATE "Task" SET title = ?, priority = ? WHERE id = ?', ['Чужая правка', 'URGENT', 't1']);
    // The probe reads the row the way the editor does, and was subscribed after it.
    expect(await screen.findByText('Чужая правка', { selector: 'output' })).toBeTruthy();
    expect(title.value).toBe('Моя правка');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить' }));
    await waitFor(async () => expect(await task()).toMatchObject({ title: 'Моя правка', priority: 'MEDIUM' }));
  });
});

describe('task details panel', () => {
  it('adds and removes assignees from the current list, keeping ids without a chip', async () => {
    wrap(<TaskDetailsPanel taskId="t1" />);
    fireEvent.click(await screen.findByRole('button', { name: 'igor@kedr.example', pressed: false }));
    await waitFor(async () => expect((await task())?.assigneeIds).toBe('["u1","u2","u9"]'));
    // Someone else removed u1 meanwhile: the next click starts from that.
    await db.execute('UPDATE "Task" SET assigneeIds = ? WHERE id = ?', ['["u2","u9"]', 't1']);
    await screen.findByRole('button', { name: 'Анна', pressed: false });
    fireEvent.click(screen.getByRole('button', { name: 'igor@kedr.example', pressed: true }));
    await waitFor(async () => expect((await task())?.assigneeIds).toBe('["u9"]'));
  });

  it('adds, ticks and deletes subtasks at once, without confirmation or toast', async () => {
    const success = vi.spyOn(toast, 'success');
    wrap(<TaskDetailsPanel taskId="t1" />);
    const field = (await screen.findByRole('textbox', { name: 'Новая подзадача…' })) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '  Собрать референсы ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    const box = await screen.findByRole('checkbox', { name: 'Собрать референсы' });
    expect(field.value).toBe('');
    const sub = await db.getOptional('SELECT title, status, priority, parentId, projectId, assigneeIds, dueDate FROM "Task" WHERE parentId = ?', ['t1']);
    expect(sub).toEqual({ title: 'Собрать референсы', status: 'TODO', priority: 'MEDIUM', parentId: 't1', projectId: null, assigneeIds: null, dueDate: null });

    fireEvent.click(box);
    await waitFor(async () => expect((await db.getOptional('SELECT status FROM "Task" WHERE parentId = ?', ['t1']))?.status).toBe('DONE'));
    fireEvent.click(screen.getByRole('button', { name: 'Удалить подзадачу' }));
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: 'Собрать референсы' })).toBeNull());
    expect(await db.getAll('SELECT id FROM "Task" WHERE parentId = ?', ['t1'])).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(success).not.toHaveBeenCalled();
  });

  it('gives a new checklist item the count of items before it, and shows equal orders by creation time', async () => {
    await db.execute('INSERT INTO "ChecklistItem"(id, text, isDone, "order", taskId, createdAt) VALUES (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)', [
      'c2', 'Второй', 0, 0, 't1', '2026-01-02T00:00:00.000Z',
      'c1', 'Первый', 1, 0, 't1', '2026-01-01T00:00:00.000Z',
    ]);
    wrap(<TaskDetailsPanel taskId="t1" />);
    const field = await screen.findByRole('textbox', { name: 'Пункт чек-листа…' });
    fireEvent.change(field, { target: { value: 'Третий' } });
    fireEvent.click(screen.getByRole('button', { name: 'Добавить пункт' }));
    await screen.findByRole('checkbox', { name: 'Третий' });
    const items = screen.getAllByRole('checkbox').map((item) => item.getAttribute('aria-label'));
    expect(items).toEqual(['Первый', 'Второй', 'Третий']);
    expect(await db.getOptional('SELECT "order", isDone FROM "ChecklistItem" WHERE text = ?', ['Третий'])).toEqual({ order: 2, isDone: 0 });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Первый' }));
    await waitFor(async () => expect((await db.getOptional<{ isDone: number }>('SELECT isDone FROM "ChecklistItem" WHERE id = ?', ['c1']))?.isDone).toBe(0));
  });

  it('stores a comment with the signed-in author, and with "—" and no author id when nobody is signed in', async () => {
    wrap(<TaskDetailsPanel taskId="t1" />);
    const field = await screen.findByRole('textbox', { name: 'Комментарий…' });
    fireEvent.change(field, { target: { value: 'Без автора' } });
    fireEvent.click(screen.getByRole('button', { name: 'Отправить комментарий' }));
    await screen.findByText('Без автора');

    setSession('token', { id: 'u1', email: 'anna@kedr.example', name: '', organizationId: 'o1', organizationName: 'Кедр', role: 'OWNER' });
    fireEvent.change(field, { target: { value: 'С автором' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('С автором');
    expect(await db.getAll('SELECT body, authorId, authorName FROM "TaskComment" ORDER BY createdAt, body')).toEqual([
      { body: 'Без автора', authorId: null, authorName: '—' },
      { body: 'С автором', authorId: 'u1', authorName: 'anna@kedr.example' },
    ]);
    expect(screen.getByText('anna@kedr.example').tagName).toBe('SPAN');
  });
});

describe('reminders', () => {
  it('are disabled without a deadline, and a preset chip adds and then removes its reminder', async () => {
    wrap(
      <>
        <TaskDetailsPanel taskId="t1" />
        <Probe use={() => useTaskDue('t1').data[0]?.dueDate} />
      </>,
    );
    const chip = await screen.findByRole('button', { name: 'За 1 час' });
    expect(chip.hasAttribute('disabled')).toBe(true);
    expect(screen.getByText('Укажите дедлайн, чтобы включить напоминания «за N до срока».')).toBeTruthy();

    await db.execute('UPDATE "Task" SET dueDate = ? WHERE id = ?', ['2026-12-14T09:00:00.000Z', 't1']);
    await waitFor(() => expect(chip.hasAttribute('disabled')).toBe(false));
    fireEvent.click(chip);
    await screen.findByRole('button', { name: 'За 1 час', pressed: true });
    expect(await db.getAll('SELECT leadMinutes, remindAt, notified, repeatEvery FROM "TaskReminder"')).toEqual([
      { leadMinutes: 60, remindAt: '2026-12-14T08:00:00.000Z', notified: 0, repeatEvery: null },
    ]);

    // Moving the deadline leaves the reminder's moment where it was. A reminder added after the
    // move is set from the new deadline, so the panel has seen it by then.
    await db.execute('UPDATE "Task" SET dueDate = ? WHERE id = ?', ['2026-12-20T09:00:00.000Z', 't1']);
    await screen.findByText('2026-12-20T09:00:00.000Z', { selector: 'output' });
    fireEvent.click(screen.getByRole('button', { name: 'Во время' }));
    await screen.findByRole('button', { name: 'Во время', pressed: true });
    expect(await db.getAll('SELECT leadMinutes, remindAt FROM "TaskReminder" ORDER BY leadMinutes')).toEqual([
      { leadMinutes: 0, remindAt: '2026-12-20T09:00:00.000Z' },
      { leadMinutes: 60, remindAt: '2026-12-14T08:00:00.000Z' },
    ]);

    fireEvent.click(screen.getByRole('button', { name: 'За 1 час', pressed: true }));
    await screen.findByRole('button', { name: 'За 1 час', pressed: false });
    expect(await db.getAll('SELECT leadMinutes FROM "TaskReminder"')).toEqual([{ leadMinutes: 0 }]);
  });

  it('labels a 30-minute lead "за 30 мин" without lighting a chip, changes its repeat, and adds a fixed moment', async () => {
    await db.execute('UPDATE "Task" SET dueDate = ? WHERE id = ?', ['2026-12-14T09:00:00.000Z', 't1']);
    await db.execute('INSERT INTO "TaskReminder"(id, leadMinutes, remindAt, notified, taskId) VALUES (?, ?, ?, ?, ?)', ['r30', 30, '2026-12-14T08:30:00.000Z', 0, 't1']);
    wrap(<TaskDetailsPanel taskId="t1" />);
    await screen.findByText('за 30 мин');
    expect(screen.queryAllByRole('button', { pressed: true }).filter((chip) => chip.textContent?.startsWith('За') || chip.textContent === 'Во время')).toEqual([]);

    await choose(screen.getByRole('combobox', { name: 'Повтор' }), 'Каждый день');
    await waitFor(async () => expect((await db.getOptional<{ repeatEvery: string }>('SELECT repeatEvery FROM "TaskReminder"'))?.repeatEvery).toBe('DAILY'));
    // The list shows the stored value once its watched query has run again; choosing "Один раз"
    // before that would choose what the list still shows, which changes nothing.
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Повтор' }).textContent).toContain('Каждый день'));
    await choose(screen.getByRole('combobox', { name: 'Повтор' }), 'Один раз');
    await waitFor(async () => expect((await db.getOptional<{ repeatEvery: string | null }>('SELECT repeatEvery FROM "TaskReminder"'))?.repeatEvery).toBeNull());

    const add = screen.getByRole('button', { name: 'Добавить напоминание' });
    expect(add.hasAttribute('disabled')).toBe(true);
    fireEvent.change(screen.getByLabelText('Напомнить в'), { target: { value: '10.12.2026' } });
    fireEvent.change(screen.getByLabelText('Время напоминания'), { target: { value: '9:05' } });
    await waitFor(() => expect(add.hasAttribute('disabled')).toBe(false));
    fireEvent.click(add);
    await screen.findByText('10.12 09:05');
    expect(await db.getOptional('SELECT leadMinutes, remindAt, notified FROM "TaskReminder" WHERE leadMinutes IS NULL')).toEqual({
      leadMinutes: null,
      remindAt: new Date(2026, 11, 10, 9, 5).toISOString(),
      notified: 0,
    });
    fireEvent.click(within(screen.getByText('10.12 09:05').parentElement as HTMLElement).getByRole('button', { name: 'Удалить напоминание' }));
    await waitFor(() => expect(screen.queryByText('10.12 09:05')).toBeNull());
  });
});

describe('deadline shift menu', () => {
  it('"+ неделя" sets the deadline seven days from today at local noon, not from the old deadline', async () => {
    await db.execute('UPDATE "Task" SET dueDate = ? WHERE id = ?', [new Date(Date.now() + 40 * 86400_000).toISOString(), 't1']);
    const success = vi.spyOn(toast, 'success');
    const rowClick = vi.fn();
    wrap(
      <div onClick={rowClick}>
        <DeadlineShiftMenu taskId="t1" />
      </div>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Перенести срок' }));
    fireEvent.click(await screen.findByRole('button', { name: '+ неделя' }));
    await waitFor(() => expect(success).toHaveBeenCalledWith('Дедлайн: + неделя'));
    const now = new Date();
    const expected = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 7, 12);
    expect((await task())?.dueDate).toBe(expected.toISOString());
    expect(screen.queryByRole('button', { name: '+ неделя' })).toBeNull();
    expect(rowClick).not.toHaveBeenCalled();
  });

  it('is a plain button until first pressed; once closed it hands focus back to its button, which opens it again', async () => {
    wrap(<DeadlineShiftMenu taskId="t1" />);
    const button = () => screen.getByRole('button', { name: 'Перенести срок' });
    expect(button().getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button());
    fireEvent.keyDown(await screen.findByRole('button', { name: 'Завтра' }), { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Завтра' })).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(button()));
    expect(button().getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(button());
    expect(await screen.findByRole('button', { name: 'Завтра' })).toBeTruthy();
    expect(button().getAttribute('aria-expanded')).toBe('true');
  });
});
