// @vitest-environment jsdom
// The pipelines view against the real native store (store-host): the role gate, and what each
// gesture writes.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { clearSession, setSession } from '../../session/session';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider, toast } from '../../ui';
import { PipelinesView } from './PipelinesView';

let host: HostTransport;
let db: Database;
let dbCount = 0;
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
  db = openDatabase(`pipelines-view-${++dbCount}.db`, appSchema, { transport });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  signIn('MANAGER');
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
        <PipelinesView onNavigate={() => {}} />
      </TooltipProvider>
    </DatabaseProvider>,
  );
}

async function seed() {
  await db.writeTransaction(async (tx) => {
    const pipelines: [string, string, number, number][] = [
      ['main', 'Основная', 1, 0],
      ['partners', 'Партнёры', 0, 1],
      ['empty', 'Архив', 0, 2],
    ];
    for (const [id, name, isDefault, order] of pipelines) {
      await tx.execute('INSERT INTO "Pipeline"(id, name, isDefault, "order", organizationId, updatedAt) VALUES (?, ?, ?, ?, ?, ?)', [id, name, isDefault, order, 'org1', '2026-01-01T00:00:00.000Z']);
    }
    for (const [id, pipelineId] of [['s1', 'main'], ['s2', 'main'], ['s3', 'partners']]) {
      await tx.execute('INSERT INTO "Stage"(id, name, "order", type, pipelineId) VALUES (?, ?, ?, ?, ?)', [id, `Стадия ${id}`, 0, 'OPEN', pipelineId]);
    }
    // Only closed deals in the partners' pipeline: they count, and keep it from being deleted.
    await tx.execute('INSERT INTO "Deal"(id, title, stageId, pipelineId, closedAt) VALUES (?, ?, ?, ?, ?)', ['d1', 'Закрытая', 's3', 'partners', '2026-02-01T00:00:00.000Z']);
    await tx.execute('INSERT INTO "Deal"(id, title, stageId, pipelineId) VALUES (?, ?, ?, ?)', ['d2', 'Открытая', 's1', 'main']);
  });
  for (let next = await db.getNextCrudTransaction(); next; next = await db.getNextCrudTransaction()) await next.complete();
  txStatements.length = 0;
}

const rowOf = (id: string) => document.querySelector(`[data-slot="pipeline-row"][data-pipeline-id="${id}"]`) as HTMLElement;
const names = () => [...document.querySelectorAll('[data-slot="pipeline-name"]')].map((name) => name.textContent);

describe('the pipelines view', () => {
  it('creates the first pipeline as the default, with its single stage, in one transaction', async () => {
    const success = vi.spyOn(toast, 'success');
    renderView();
    await screen.findByText('Воронок пока нет');
    fireEvent.click(screen.getByRole('button', { name: 'Воронка' }));
    const box = screen.getByRole('textbox', { name: 'Название воронки' });
    expect(document.activeElement).toBe(box);
    fireEvent.change(box, { target: { value: '   ' } });
    fireEvent.submit(box.closest('form') as HTMLFormElement);
    fireEvent.change(box, { target: { value: '  Продажи ' } });
    fireEvent.submit(box.closest('form') as HTMLFormElement);
    await waitFor(() => expect(names()).toEqual(['Продажи']));
    expect(success).toHaveBeenCalledWith('Воронка создана');
    expect(screen.queryByRole('textbox', { name: 'Название воронки' })).toBeNull();
    expect(screen.getByText('по умолчанию')).toBeTruthy();
    expect(screen.getByText('1 стадий · 0 сделок')).toBeTruthy();

    const [pipeline] = await db.getAll<Record<string, unknown>>('SELECT id, name, isDefault, "order", organizationId, createdAt = updatedAt AS same FROM "Pipeline"');
    expect({ ...pipeline, id: undefined }).toEqual({ id: undefined, name: 'Продажи', isDefault: 1, order: 0, organizationId: null, same: 1 });
    expect(await db.getAll('SELECT name, color, "order", type, probability, organizationId, pipelineId FROM "Stage"')).toEqual([
      { name: 'Новая', color: '#94a3b8', order: 0, type: 'OPEN', probability: 0, organizationId: null, pipelineId: pipeline.id },
    ]);
    expect(txStatements).toHaveLength(2);

    // A second one is not the default, and comes after it.
    fireEvent.click(screen.getByRole('button', { name: 'Воронка' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Название воронки' }), { target: { value: 'Агентства' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Название воронки' }), { key: 'Enter' });
    fireEvent.submit(screen.getByRole('textbox', { name: 'Название воронки' }).closest('form') as HTMLFormElement);
    await waitFor(() => expect(names()).toEqual(['Продажи', 'Агентства']));
    expect(await db.getAll('SELECT isDefault, "order" FROM "Pipeline" WHERE name = ?', ['Агентства'])).toEqual([{ isDefault: 0, order: 1 }]);
  });

  it('lists counts, guards deletion and makes another pipeline the default, writing updatedAt on all', async () => {
    await seed();
    const success = vi.spyOn(toast, 'success');
    renderView();
    await waitFor(() => expect(names()).toEqual(['Основная', 'Партнёры', 'Архив']));
    expect(within(rowOf('partners')).getByText('1 стадий · 1 сделок')).toBeTruthy();
    expect(within(rowOf('main')).getByText('2 стадий · 1 сделок')).toBeTruthy();
    const guard = (id: string) => {
      const button = within(rowOf(id)).getByRole('button', { name: 'Удалить' });
      return [button.hasAttribute('disabled'), button.getAttribute('title')];
    };
    expect(guard('partners')).toEqual([true, 'Сначала перенесите сделки']);
    expect(guard('empty')).toEqual([false, 'Удалить']);
    expect(within(rowOf('main')).getByRole('button', { name: 'Сделать воронкой по умолчанию' }).hasAttribute('disabled')).toBe(true);

    fireEvent.click(within(rowOf('empty')).getByRole('button', { name: 'Сделать воронкой по умолчанию' }));
    await waitFor(() => expect(names()).toEqual(['Архив', 'Основная', 'Партнёры']));
    expect(success).toHaveBeenCalledWith('Воронка по умолчанию обновлена');
    const stored = await db.getAll<{ id: string; isDefault: number; updatedAt: string }>('SELECT id, isDefault, updatedAt FROM "Pipeline" ORDER BY id');
    expect(stored.map((row) => [row.id, row.isDefault])).toEqual([['empty', 1], ['main', 0], ['partners', 0]]);
    expect(new Set(stored.map((row) => row.updatedAt)).size).toBe(1);
    expect(stored[0].updatedAt).not.toBe('2026-01-01T00:00:00.000Z');

    // The default itself may go when it has no deals; then no pipeline is the default.
    fireEvent.click(within(rowOf('empty')).getByRole('button', { name: 'Удалить' }));
    const dialog = await screen.findByRole('dialog', { name: 'Удалить воронку?' });
    expect(within(dialog).getByText('Вместе с ней удалятся её стадии. Действие необратимо.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(names()).toEqual(['Основная', 'Партнёры']));
    expect(success).toHaveBeenCalledWith('Воронка удалена');
    expect(screen.queryByText('по умолчанию')).toBeNull();
    expect(await db.getAll('SELECT id FROM "Pipeline" WHERE isDefault = 1')).toEqual([]);
    expect(txStatements).toHaveLength(2); // the make-default transaction; the delete is one statement
  });

  it('renames on Enter or leaving the box, keeps the box on a blank name, and gives up on Escape', async () => {
    await seed();
    const success = vi.spyOn(toast, 'success');
    renderView();
    await waitFor(() => expect(names()).toHaveLength(3));
    fireEvent.click(within(rowOf('partners')).getByRole('button', { name: 'Переименовать' }));
    let box = within(rowOf('partners')).getByRole('textbox', { name: 'Название воронки' }) as HTMLInputElement;
    expect(box.value).toBe('Партнёры');
    fireEvent.change(box, { target: { value: '  ' } });
    fireEvent.blur(box);
    expect(within(rowOf('partners')).getByRole('textbox', { name: 'Название воронки' })).toBe(box);
    fireEvent.change(box, { target: { value: ' Дилеры ' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.blur(box);
    await waitFor(() => expect(names()).toContain('Дилеры'));
    expect(success.mock.calls.filter(([text]) => text === 'Переименовано')).toHaveLength(1);

    fireEvent.click(within(rowOf('empty')).getByRole('button', { name: 'Переименовать' }));
    box = within(rowOf('empty')).getByRole('textbox', { name: 'Название воронки' }) as HTMLInputElement;
    fireEvent.change(box, { target: { value: 'Прочее' } });
    fireEvent.keyDown(box, { key: 'Escape' });
    await waitFor(() => expect(names()).toContain('Архив'));
    expect(await db.getAll('SELECT name FROM "Pipeline" WHERE id = ?', ['empty'])).toEqual([{ name: 'Архив' }]);
  });

  it('keeps the last pipeline', async () => {
    await db.execute('INSERT INTO "Pipeline"(id, name, isDefault, "order") VALUES (?, ?, ?, ?)', ['only', 'Единственная', 1, 0]);
    renderView();
    const button = await waitFor(() => within(rowOf('only')).getByRole('button', { name: 'Удалить' }));
    expect([button.hasAttribute('disabled'), button.getAttribute('title')]).toEqual([true, 'Последнюю воронку удалить нельзя']);
  });

  it.each(['EXECUTOR', 'PROJECT_MEMBER', ''])('shows a %j user no managing controls, only the stages', async (role) => {
    signIn(role);
    await seed();
    renderView();
    await waitFor(() => expect(names()).toHaveLength(3));
    expect(screen.queryByRole('button', { name: 'Воронка' })).toBeNull();
    for (const name of ['Сделать воронкой по умолчанию', 'Переименовать', 'Удалить']) expect(screen.queryByRole('button', { name })).toBeNull();
    fireEvent.click(within(rowOf('main')).getByRole('button', { name: 'Стадии' }));
    await screen.findByRole('dialog', { name: 'Колонки доски сделок' });
    await screen.findByText('Колонки (2)');
  });
});
