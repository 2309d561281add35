// @vitest-environment jsdom
// The stage columns and custom fields dialogs against the real native store (store-host): what
// each gesture writes, and what the guards keep from being written.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { CustomFieldsDialog, StageColumnsDialog } from './index';
import { StageDeleteRefused, deleteStage } from './pipelines.queries';

let host: HostTransport;
let db: Database;
let dbCount = 0;
/** Statements run inside write transactions, in order. */
let txStatements: string[];

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

beforeEach(() => {
  host = startStoreHost();
  txStatements = [];
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'txExecute' && 'sql' in args) txStatements.push(args.sql);
      return host.call(op, args);
    },
    onTablesChanged: (handler) => host.onTablesChanged(handler),
  };
  db = openDatabase(`pipelines-dialogs-${++dbCount}.db`, appSchema, { transport });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  // Unmounted watchers tell the store to forget their results: let those calls go out first.
  await new Promise((resolve) => setTimeout(resolve, 20));
  await host.close();
});

const wrap = (node: React.ReactNode) => (
  <DatabaseProvider database={db}>
    <TooltipProvider>{node}</TooltipProvider>
  </DatabaseProvider>
);

async function seedStages(stages: { id: string; name: string; order: number; color?: string; type?: string; deals?: number }[]) {
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Pipeline"(id, name, isDefault, "order", organizationId) VALUES (?, ?, ?, ?, ?)', ['p1', 'Основная', 1, 0, 'org1']);
    for (const stage of stages) {
      await tx.execute('INSERT INTO "Stage"(id, name, color, "order", type, probability, organizationId, pipelineId) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
        stage.id,
        stage.name,
        stage.color ?? '#22c55e',
        stage.order,
        stage.type ?? 'OPEN',
        0.5,
        'org1',
        'p1',
      ]);
      for (let i = 0; i < (stage.deals ?? 0); i++) {
        await tx.execute('INSERT INTO "Deal"(id, title, stageId, pipelineId, closedAt) VALUES (?, ?, ?, ?, ?)', [`${stage.id}-d${i}`, 'Сделка', stage.id, 'p1', i % 2 ? '2026-01-01T00:00:00.000Z' : null]);
      }
    }
  });
  for (let next = await db.getNextCrudTransaction(); next; next = await db.getNextCrudTransaction()) await next.complete();
  txStatements.length = 0;
}

const stageRows = () => [...document.querySelectorAll<HTMLElement>('[data-slot="stage-row"]')];
const rowOf = (name: string) => stageRows().find((row) => (within(row).getByRole('textbox', { name: 'Название колонки' }) as HTMLInputElement).value === name) as HTMLElement;
const shownNames = () => stageRows().map((row) => (within(row).getByRole('textbox', { name: 'Название колонки' }) as HTMLInputElement).value);
const stored = () => db.getAll<{ id: string; name: string; color: string; order: number; type: string }>('SELECT id, name, color, "order", type FROM "Stage" ORDER BY "order", id');

describe('the stage columns dialog', () => {
  it('adds a stage after the largest order, with the defaults and the pipeline\'s workspace', async () => {
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0 },
      { id: 's1', name: 'КП', order: 1 },
      { id: 's5', name: 'Счёт', order: 5 },
    ]);
    const success = vi.spyOn(toast, 'success');
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={{ id: 'p1', organizationId: 'org1' }} />));
    await screen.findByText('Колонки (3)');
    const box = screen.getByRole('textbox', { name: 'Новая колонка' }) as HTMLInputElement;
    expect(screen.getByRole('button', { name: 'Добавить' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(box, { target: { value: '  Согласование ' } });
    fireEvent.submit(box.closest('form') as HTMLFormElement);
    await screen.findByText('Колонки (4)');
    expect(box.value).toBe('');
    expect(success).toHaveBeenCalledWith('Колонка добавлена');
    expect(await db.getAll('SELECT name, color, "order", type, probability, organizationId, pipelineId FROM "Stage" WHERE "order" = 6')).toEqual([
      { name: 'Согласование', color: '#94a3b8', order: 6, type: 'OPEN', probability: 0, organizationId: 'org1', pipelineId: 'p1' },
    ]);
    expect(shownNames()).toEqual(['Бриф', 'КП', 'Счёт', 'Согласование']);
  });

  it('offers no adding and lists nothing without a pipeline', async () => {
    await seedStages([{ id: 's0', name: 'Бриф', order: 0 }]);
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={null} />));
    await screen.findByText('Колонки (0)');
    fireEvent.change(screen.getByRole('textbox', { name: 'Новая колонка' }), { target: { value: 'Согласование' } });
    expect(screen.getByRole('button', { name: 'Добавить' }).hasAttribute('disabled')).toBe(true);
  });

  it('swaps the order of a stage and its neighbour in one transaction, and stops at the ends', async () => {
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0 },
      { id: 's1', name: 'КП', order: 1 },
      { id: 's5', name: 'Счёт', order: 5 },
    ]);
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={{ id: 'p1', organizationId: 'org1' }} />));
    await screen.findByText('Колонки (3)');
    expect(within(rowOf('Бриф')).getByRole('button', { name: 'Выше' }).hasAttribute('disabled')).toBe(true);
    expect(within(rowOf('Счёт')).getByRole('button', { name: 'Ниже' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(rowOf('КП')).getByRole('button', { name: 'Ниже' }));
    await waitFor(() => expect(shownNames()).toEqual(['Бриф', 'Счёт', 'КП']));
    expect((await stored()).map((stage) => [stage.id, stage.order])).toEqual([['s0', 0], ['s5', 1], ['s1', 5]]);
    expect(txStatements).toHaveLength(2);
    const upload = await db.getNextCrudTransaction();
    expect(upload?.crud.map((entry) => [entry.id, entry.opData?.order])).toEqual([['s1', 5], ['s5', 1]]);
  });

  it('renames on leaving the box, gives the stored name back on Escape or a blank, and writes colours at once', async () => {
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0, color: 'red' },
      { id: 's1', name: 'КП', order: 1 },
    ]);
    const success = vi.spyOn(toast, 'success');
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={{ id: 'p1', organizationId: 'org1' }} />));
    await screen.findByText('Колонки (2)');
    const picker = within(rowOf('Бриф')).getByLabelText('Цвет колонки') as HTMLInputElement;
    expect(picker.value).toBe('#94a3b8');

    const name = within(rowOf('Бриф')).getByRole('textbox', { name: 'Название колонки' }) as HTMLInputElement;
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.blur(name);
    expect(name.value).toBe('Бриф');
    fireEvent.change(name, { target: { value: 'Черновик' } });
    fireEvent.keyDown(name, { key: 'Escape' });
    expect(name.value).toBe('Бриф');
    fireEvent.change(name, { target: { value: '  Знакомство ' } });
    fireEvent.blur(name);
    await waitFor(async () => expect((await stored())[0].name).toBe('Знакомство'));
    expect(name.value).toBe('Знакомство');

    fireEvent.change(picker, { target: { value: '#ff0000' } });
    await waitFor(async () => expect((await stored())[0].color).toBe('#ff0000'));
    expect(success).not.toHaveBeenCalled();
  });

  it('keeps the type and the stage itself while it holds deals, closed ones too, and keeps the last stage', async () => {
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0, deals: 2 },
      { id: 's1', name: 'КП', order: 1 },
    ]);
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={{ id: 'p1', organizationId: 'org1' }} />));
    await screen.findByText('Колонки (2)');
    const busy = rowOf('Бриф');
    expect(within(busy).getByRole('combobox', { name: 'Тип колонки' }).hasAttribute('disabled')).toBe(true);
    expect(within(busy).getByRole('combobox', { name: 'Тип колонки' }).getAttribute('title')).toBe('Нельзя менять тип: в колонке есть сделки');
    const busyDelete = within(busy).getByRole('button', { name: 'Удалить колонку' });
    expect([busyDelete.hasAttribute('disabled'), busyDelete.getAttribute('title')]).toEqual([true, 'В колонке есть сделки']);
    expect(within(busy).getByText('2')).toBeTruthy();

    const success = vi.spyOn(toast, 'success');
    fireEvent.click(within(rowOf('КП')).getByRole('button', { name: 'Удалить колонку' }));
    await waitFor(() => expect(shownNames()).toEqual(['Бриф']));
    expect(success).toHaveBeenCalledWith('Колонка удалена');
  });

  it('checks both guards again in the delete itself, against the stored rows', async () => {
    // A deal synced in, or another stage removed, after the button was drawn.
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0 },
      { id: 's1', name: 'КП', order: 1 },
    ]);
    await db.execute('INSERT INTO "Deal"(id, title, stageId, pipelineId) VALUES (?, ?, ?, ?)', ['late', 'Поздняя', 's1', 'p1']);
    await expect(deleteStage(db, 's1', 'p1')).rejects.toThrow(new StageDeleteRefused('В колонке есть сделки'));
    await deleteStage(db, 's0', 'p1');
    await db.execute('DELETE FROM "Deal" WHERE id = ?', ['late']);
    await expect(deleteStage(db, 's1', 'p1')).rejects.toThrow(new StageDeleteRefused('Нельзя удалить последнюю колонку'));
    expect((await stored()).map((stage) => stage.id)).toEqual(['s1']);
  });

  it('changes the type of an empty stage with a toast', async () => {
    await seedStages([
      { id: 's0', name: 'Бриф', order: 0 },
      { id: 's1', name: 'КП', order: 1 },
    ]);
    const success = vi.spyOn(toast, 'success');
    render(wrap(<StageColumnsDialog open onClose={() => {}} pipeline={{ id: 'p1', organizationId: 'org1' }} />));
    await screen.findByText('Колонки (2)');
    fireEvent.keyDown(within(rowOf('КП')).getByRole('combobox', { name: 'Тип колонки' }), { key: 'Enter' });
    fireEvent.keyDown(await screen.findByRole('option', { name: 'Выиграна' }), { key: 'Enter' });
    await waitFor(async () => expect((await stored())[1].type).toBe('WON'));
    expect(success).toHaveBeenCalledWith('Тип обновлён');
  });
});

describe('the custom fields dialog', () => {
  it('adds a list field with a key, its choices trimmed, in the default pipeline\'s workspace, and deletes it', async () => {
    await seedStages([]);
    const success = vi.spyOn(toast, 'success');
    render(wrap(<CustomFieldsDialog open onClose={() => {}} />));
    await screen.findByText('Пока нет полей.');
    const add = screen.getByRole('button', { name: 'Добавить' });
    fireEvent.change(screen.getByRole('textbox', { name: 'Название' }), { target: { value: ' Источник ' } });
    await waitFor(() => expect(add.hasAttribute('disabled')).toBe(false));
    fireEvent.keyDown(screen.getByRole('combobox', { name: 'Тип' }), { key: 'Enter' });
    fireEvent.keyDown(await screen.findByRole('option', { name: 'Список' }), { key: 'Enter' });
    const choices = await screen.findByRole('textbox', { name: 'Варианты (через запятую)' });
    fireEvent.change(choices, { target: { value: ' Сайт, Реклама,, Реферал ' } });
    // Enter in the name box does not add a list: its choices may still be coming.
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Название' }), { key: 'Enter' });
    fireEvent.click(add);
    await screen.findByText('Поля (1)');
    expect(success).toHaveBeenCalledWith('Поле добавлено');
    const [row] = await db.getAll<Record<string, unknown>>('SELECT entity, fieldKey, label, type, options, "order", organizationId, createdAt FROM "CustomFieldDef"');
    expect({ ...row, fieldKey: undefined, createdAt: undefined }).toEqual({
      entity: 'DEAL',
      fieldKey: undefined,
      label: 'Источник',
      type: 'SELECT',
      options: 'Сайт, Реклама,, Реферал',
      order: 0,
      organizationId: 'org1',
      createdAt: undefined,
    });
    expect(row.fieldKey).toMatch(/^field_[0-9a-z]{4}$/);
    expect(screen.getByText('Список: Сайт, Реклама, Реферал')).toBeTruthy();
    expect(screen.getByText(row.fieldKey as string)).toBeTruthy();
    // The form is back to an empty name, no choices and a text field.
    expect((screen.getByRole('textbox', { name: 'Название' }) as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('textbox', { name: 'Варианты (через запятую)' })).toBeNull();

    fireEvent.change(screen.getByRole('textbox', { name: 'Название' }), { target: { value: 'Lead score' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Название' }), { key: 'Enter' });
    await screen.findByText('Поля (2)');
    expect(await db.getAll('SELECT label, type, options, "order" FROM "CustomFieldDef" WHERE label = ?', ['Lead score'])).toEqual([
      { label: 'Lead score', type: 'TEXT', options: null, order: 1 },
    ]);

    const first = document.querySelector('[data-slot="custom-field-row"]') as HTMLElement;
    fireEvent.click(within(first).getByRole('button', { name: 'Удалить поле' }));
    await screen.findByText('Поля (1)');
    expect(success).toHaveBeenCalledWith('Поле удалено');
  });

  it('adds nothing while no default pipeline gives a workspace', async () => {
    render(wrap(<CustomFieldsDialog open onClose={() => {}} />));
    await screen.findByText('Пока нет полей.');
    fireEvent.change(screen.getByRole('textbox', { name: 'Название' }), { target: { value: 'Источник' } });
    expect(screen.getByRole('button', { name: 'Добавить' }).hasAttribute('disabled')).toBe(true);
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Название' }), { key: 'Enter' });
    expect(await db.getAll('SELECT id FROM "CustomFieldDef"')).toEqual([]);
  });
});
