// @vitest-environment jsdom
// The automation rules view and editor against the real native store (store-host).
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { AutomationsView } from './AutomationsView';

let host: HostTransport;
let db: Database;
let dbCount = 0;

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  // The checkbox measures itself; the test document has no layout engine.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

beforeEach(() => {
  host = startStoreHost();
  db = openDatabase(`automations-${++dbCount}.db`, appSchema, { transport: host });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 20));
  await host.close();
});

function renderView() {
  return render(
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <AutomationsView onNavigate={() => {}} />
      </TooltipProvider>
    </DatabaseProvider>,
  );
}

async function seed() {
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Pipeline"(id, name, isDefault, "order") VALUES (?, ?, ?, ?)', ['p1', 'Основная', 1, 0]);
    await tx.execute('INSERT INTO "Pipeline"(id, name, isDefault, "order") VALUES (?, ?, ?, ?)', ['p2', 'Другая', 0, 1]);
    for (const [id, name, order, pipelineId] of [
      ['s2', 'Переговоры', 1, 'p1'],
      ['s1', 'Бриф', 0, 'p1'],
      ['x1', 'Чужая', 0, 'p2'],
    ] as const) {
      await tx.execute('INSERT INTO "Stage"(id, name, "order", type, pipelineId) VALUES (?, ?, ?, ?, ?)', [id, name, order, 'OPEN', pipelineId]);
    }
    for (const [id, name, email, isActive] of [
      ['u1', 'Борис', 'boris@x', 1],
      ['u2', null, 'anna@x', 1],
      ['u3', 'Уволен', 'gone@x', 0],
    ] as const) {
      await tx.execute('INSERT INTO "User"(id, name, email, isActive) VALUES (?, ?, ?, ?)', [id, name, email, isActive]);
    }
    const rules: [string, string, number | null, string, string, string, string | null, string][] = [
      ['r-old', 'Готово → уведомить', 1, 'TASK_STATUS_CHANGED', 'DONE', 'NOTIFY_USER', null, '2026-01-01T00:00:00.000Z'],
      ['r-null', 'Без флага', null, 'DEAL_STAGE_CHANGED', 's-deleted', 'ASSIGN_TASK', null, '2026-01-02T00:00:00.000Z'],
      ['r-new', 'Напомнить', 0, 'DEAL_STAGE_CHANGED', 's2', 'CREATE_FOLLOW_UP_REMINDER', '{"days":3,"text":"Позвонить"}', '2026-01-03T00:00:00.000Z'],
    ];
    for (const [id, name, isActive, triggerType, triggerValue, actionType, actionConfig, createdAt] of rules) {
      await tx.execute(
        'INSERT INTO "AutomationRule"(id, name, isActive, triggerType, triggerValue, actionType, actionConfig, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [id, name, isActive, triggerType, triggerValue, actionType, actionConfig, createdAt, createdAt],
      );
    }
  });
}

const rowOf = (id: string) => document.querySelector(`[data-slot="rule-row"][data-rule-id="${id}"]`) as HTMLElement;
const summaries = () => [...document.querySelectorAll('[data-slot="rule-summary"]')].map((line) => line.textContent);

async function choose(trigger: HTMLElement, option: string) {
  fireEvent.keyDown(trigger, { key: 'Enter' });
  fireEvent.keyDown(await screen.findByRole('option', { name: option }), { key: 'Enter' });
}

const editor = () => screen.getByRole('dialog');
const box = (label: string) => within(editor()).getByLabelText(label) as HTMLInputElement;
const comboOf = (label: string) => within(editor()).getByRole('combobox', { name: label });

describe('the rules list', () => {
  it('lists newest first with summaries, and switches rules on and off without a toast', async () => {
    await seed();
    const success = vi.spyOn(toast, 'success');
    renderView();
    await waitFor(() =>
      expect(summaries()).toEqual([
        'Сделка → стадия: Переговоры → Follow-up напоминание',
        'Сделка → стадия: s-deleted → Назначить задачу',
        'Задача → статус: Готово → Уведомить',
      ]),
    );
    expect(within(rowOf('r-new')).getByText('выкл')).toBeTruthy();
    expect(within(rowOf('r-null')).queryByText('выкл')).toBeNull();

    // A rule without the flag shows as active and goes off with one press.
    const nullSwitch = within(rowOf('r-null')).getByRole('switch');
    expect([nullSwitch.getAttribute('aria-checked'), nullSwitch.getAttribute('title')]).toEqual(['true', 'Выключить']);
    fireEvent.click(nullSwitch);
    await waitFor(() => expect(within(rowOf('r-null')).getByText('выкл')).toBeTruthy());
    fireEvent.click(within(rowOf('r-new')).getByRole('switch', { name: 'Включить' }));
    await waitFor(() => expect(within(rowOf('r-new')).queryByText('выкл')).toBeNull());
    expect(await db.getAll('SELECT id, isActive, updatedAt > createdAt AS touched FROM "AutomationRule" ORDER BY id')).toEqual([
      { id: 'r-new', isActive: 1, touched: 1 },
      { id: 'r-null', isActive: 0, touched: 1 },
      { id: 'r-old', isActive: 1, touched: 0 },
    ]);
    expect(success).not.toHaveBeenCalled();
  });

  it('shows the empty state, and deletes a rule after confirmation', async () => {
    await db.execute('INSERT INTO "AutomationRule"(id, name, triggerType, triggerValue, actionType, createdAt) VALUES (?, ?, ?, ?, ?, ?)', ['r1', 'Одно', 'TASK_STATUS_CHANGED', 'TODO', 'NOTIFY_USER', '2026-01-01T00:00:00.000Z']);
    const success = vi.spyOn(toast, 'success');
    renderView();
    fireEvent.click(await waitFor(() => within(rowOf('r1')).getByRole('button', { name: 'Удалить' })));
    const dialog = await screen.findByRole('dialog', { name: 'Удалить правило?' });
    expect(within(dialog).getByText('Действие необратимо.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await screen.findByText('Автоматизаций пока нет');
    expect(screen.getByText('Создайте правило: триггер по задаче/сделке → действие.')).toBeTruthy();
    expect(success).toHaveBeenCalledWith('Правило удалено');
  });
});

describe('the rule editor', () => {
  it('creates a deal rule: stages of the default pipeline, active users, the checks, and the stored JSON', async () => {
    await seed();
    const success = vi.spyOn(toast, 'success');
    const failure = vi.spyOn(toast, 'error');
    renderView();
    await waitFor(() => expect(summaries()).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Правило' }));
    await screen.findByRole('dialog', { name: 'Новое правило' });
    const save = within(editor()).getByRole('button', { name: 'Сохранить' });
    expect(save.hasAttribute('disabled')).toBe(true);

    fireEvent.change(box('Название'), { target: { value: ' Крупная сделка ' } });
    fireEvent.click(save);
    await waitFor(() => expect(failure).toHaveBeenLastCalledWith('Выберите значение триггера'));

    await choose(comboOf('Триггер'), 'Сделка → стадия');
    fireEvent.keyDown(comboOf('Стадия'), { key: 'Enter' });
    expect((await screen.findAllByRole('option')).map((option) => option.textContent)).toEqual(['Бриф', 'Переговоры']);
    fireEvent.keyDown(screen.getByRole('option', { name: 'Переговоры' }), { key: 'Enter' });

    fireEvent.keyDown(comboOf('Получатель'), { key: 'Enter' });
    expect((await screen.findAllByRole('option')).map((option) => option.textContent)).toEqual(['— по умолчанию —', 'anna@x', 'Борис']);
    fireEvent.keyDown(screen.getByRole('option', { name: 'Борис' }), { key: 'Enter' });

    await choose(comboOf('Действие'), 'Follow-up напоминание');
    fireEvent.click(save);
    await waitFor(() => expect(failure).toHaveBeenLastCalledWith('Укажите, через сколько дней напомнить'));
    // Written the Russian way: a decimal comma, blanks between the thousands.
    fireEvent.change(box('Через дней'), { target: { value: '2,5' } });
    fireEvent.change(box('Бюджет до, ₽'), { target: { value: '500 000' } });
    fireEvent.click(save);

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(success).toHaveBeenCalledWith('Правило создано');
    const [rule] = await db.getAll<Record<string, unknown>>(
      'SELECT name, isActive, triggerType, triggerValue, actionType, actionUserId, actionConfig, conditions, organizationId, createdAt = updatedAt AS same FROM "AutomationRule" WHERE name = ?',
      ['Крупная сделка'],
    );
    expect(rule).toEqual({
      name: 'Крупная сделка',
      isActive: 1,
      triggerType: 'DEAL_STAGE_CHANGED',
      triggerValue: 's2',
      actionType: 'CREATE_FOLLOW_UP_REMINDER',
      actionUserId: 'u1',
      actionConfig: '{"days":2.5}',
      conditions: '{"budgetMax":500000}',
      organizationId: null,
      same: 1,
    });
  });

  it('refuses a follow-up on a task trigger, and stores priorities in the order switched on', async () => {
    await seed();
    const failure = vi.spyOn(toast, 'error');
    renderView();
    await waitFor(() => expect(summaries()).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Правило' }));
    await screen.findByRole('dialog', { name: 'Новое правило' });
    fireEvent.change(box('Название'), { target: { value: 'Срочные на проверке' } });
    await choose(comboOf('Статус'), 'На проверке');
    await choose(comboOf('Действие'), 'Follow-up напоминание');
    fireEvent.change(box('Через дней'), { target: { value: '1' } });
    fireEvent.click(within(editor()).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(failure).toHaveBeenLastCalledWith('Follow-up доступен только для триггера по сделке'));
    expect(screen.getByRole('dialog')).toBeTruthy();

    await choose(comboOf('Действие'), 'Назначить задачу');
    const group = within(editor()).getByRole('group', { name: 'Приоритеты (условие)' });
    for (const name of ['Срочный', 'Низкий', 'Высокий', 'Низкий']) fireEvent.click(within(group).getByRole('button', { name }));
    fireEvent.click(within(editor()).getByRole('checkbox'));
    fireEvent.click(within(editor()).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getAll('SELECT isActive, triggerValue, actionType, actionUserId, actionConfig, conditions FROM "AutomationRule" WHERE name = ?', ['Срочные на проверке'])).toEqual([
      { isActive: 0, triggerValue: 'IN_REVIEW', actionType: 'ASSIGN_TASK', actionUserId: null, actionConfig: null, conditions: '{"priorities":["URGENT","HIGH"]}' },
    ]);
  });

  it('edits a rule from its stored values; a follow-up turned into a notification loses its settings', async () => {
    await seed();
    const success = vi.spyOn(toast, 'success');
    renderView();
    fireEvent.click(await waitFor(() => within(rowOf('r-new')).getByRole('button', { name: 'Редактировать' })));
    await screen.findByRole('dialog', { name: 'Правило' });
    await waitFor(() => expect(box('Название').value).toBe('Напомнить'));
    expect(box('Через дней').value).toBe('3');
    expect(box('Текст (необязательно)').value).toBe('Позвонить');
    expect(comboOf('Стадия').textContent).toBe('Переговоры');
    expect(within(editor()).getByRole('checkbox').getAttribute('aria-checked')).toBe('false');

    await choose(comboOf('Действие'), 'Уведомить');
    expect(within(editor()).queryByLabelText('Через дней')).toBeNull();
    fireEvent.click(within(editor()).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(success).toHaveBeenCalledWith('Правило обновлено');
    expect(await db.getAll('SELECT actionType, actionConfig, isActive, updatedAt > createdAt AS touched FROM "AutomationRule" WHERE id = ?', ['r-new'])).toEqual([
      { actionType: 'NOTIFY_USER', actionConfig: null, isActive: 0, touched: 1 },
    ]);
  });

  it('clears the trigger value when the trigger type changes', async () => {
    await seed();
    renderView();
    fireEvent.click(await waitFor(() => within(rowOf('r-old')).getByRole('button', { name: 'Редактировать' })));
    await waitFor(() => expect(comboOf('Статус').textContent).toBe('Готово'));
    await choose(comboOf('Триггер'), 'Сделка → стадия');
    expect(comboOf('Стадия').textContent).toBe('Выберите…');
  });

  it('keeps a stored stage that the default pipeline no longer has, shown by its id', async () => {
    await seed();
    renderView();
    fireEvent.click(await waitFor(() => within(rowOf('r-null')).getByRole('button', { name: 'Редактировать' })));
    await waitFor(() => expect(comboOf('Стадия').textContent).toBe('s-deleted'));
    fireEvent.click(within(editor()).getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getAll('SELECT triggerValue, isActive FROM "AutomationRule" WHERE id = ?', ['r-null'])).toEqual([{ triggerValue: 's-deleted', isActive: 1 }]);
  });
});
