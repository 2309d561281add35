// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { startTestServer, type TestServer } from '../../lib/testServer';
import { setSession, type SessionUser } from '../../session/session';
import { openDatabase, type Database, type SyncBinding, type SyncStatus } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { moveToRefused } from '../../store/refusedChanges';
import { connectDatabase } from '../../store/registry';
import { TooltipProvider } from '../../ui';
import { roleLabel } from './settings.logic';
import { SettingsView } from './SettingsView';
import cmakeLists from '../../../../CMakeLists.txt?raw';

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', `${server.url}/`);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

const user = (fields: Partial<SessionUser> = {}): SessionUser => ({
  id: 'u-1',
  email: 'igor@kedr.example',
  name: 'Игорь Смирнов',
  organizationId: 'org-kedr',
  organizationName: 'Кедр',
  role: 'MANAGER',
  ...fields,
});

// A sync client whose steps the test can hold and fail, and which records them in order.
function recordingSync() {
  const log: string[] = [];
  let hold: Promise<void> | null = null;
  let failOn: string | null = null;
  let status: SyncStatus = { connected: true, hasSynced: true, dataFlowStatus: { uploading: false } };
  const step = (name: string) => async () => {
    log.push(name);
    if (hold) await hold;
    if (failOn === name) throw new Error(`${name} failed`);
  };
  const binding: SyncBinding = {
    connect: step('connect'),
    disconnect: step('disconnect'),
    disconnectAndClear: step('clear'),
    get currentStatus() {
      return status;
    },
    onStatusChange: () => () => {},
  };
  return {
    binding,
    log,
    holdUntil(promise: Promise<void>) {
      hold = promise;
    },
    failOn(name: string | null) {
      failOn = name;
    },
    setStatus(next: SyncStatus) {
      status = next;
    },
  };
}

let host: HostTransport;
let db: Database;
let sync: ReturnType<typeof recordingSync>;
let count = 0;
beforeEach(async () => {
  host = startStoreHost();
  db = openDatabase(`settings-${++count}.db`, appSchema, { transport: host });
  sync = recordingSync();
  db.attachSync(sync.binding);
  await connectDatabase(db);
  sync.log.length = 0;
  setSession('token-1', user());
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 50));
  await host.close();
});

function renderSettings() {
  return render(
    <TooltipProvider>
      <DatabaseProvider database={db}>
        <SettingsView />
      </DatabaseProvider>
    </TooltipProvider>,
  );
}

const card = (title: string) => screen.getByRole('region', { name: title });
const rowValue = (title: string, label: string) =>
  within(card(title)).getByText(label).closest('[data-slot="settings-row"]')?.lastElementChild?.textContent;

describe('settings', () => {
  it.each<[string | undefined, string]>([
    ['OWNER', 'Владелец'],
    ['ADMIN', 'Администратор'],
    ['MANAGER', 'Менеджер'],
    ['MEMBER', 'Сотрудник'],
    ['PROJECT_MEMBER', 'Участник проекта'],
    ['EXECUTOR', 'EXECUTOR'],
    [undefined, '—'],
  ])('role %s reads %s', (role, label) => {
    expect(roleLabel(role)).toBe(label);
  });

  it('shows the profile, a dash for what is missing, the backend without its scheme, and the about card', async () => {
    setSession('token-1', user({ role: 'EXECUTOR', name: '' }));
    renderSettings();
    expect(rowValue('Профиль', 'Имя')).toBe('—');
    expect(rowValue('Профиль', 'Email')).toBe('igor@kedr.example');
    expect(rowValue('Профиль', 'Роль')).toBe('EXECUTOR');
    expect(rowValue('Профиль', 'Пространство')).toBe('org-kedr');
    await waitFor(() => expect(rowValue('Синхронизация и данные', 'Бэкенд')).toBe(server.url.replace('http://', '')));
    // The build's version lives in the top-level CMakeLists.txt; the page must show the same.
    expect(rowValue('О приложении', 'Версия')).toBe(/^project\(\S+ VERSION (\S+)/m.exec(cmakeLists)?.[1]);
    expect(rowValue('О приложении', 'Приложение')).toBe('Velmora CRM · десктоп');
    expect(rowValue('О приложении', 'Режим')).toBe('Оффлайн-first на PowerSync');
    expect(within(card('Горячие клавиши')).getByText('⌘K / Ctrl+K')).toBeTruthy();
  });

  it('tells the connection state and the pending uploads', async () => {
    sync.setStatus({ connected: false, hasSynced: true, dataFlowStatus: { uploading: false } });
    renderSettings();
    expect(rowValue('Синхронизация и данные', 'Состояние')).toBe('Оффлайн');
    await waitFor(() => expect(rowValue('Синхронизация и данные', 'Ожидают выгрузки')).toBe('нет'));
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?), (?, ?)', ['t-1', 'a', 't-2', 'b']);
    cleanup();
    sync.setStatus({ connected: true, hasSynced: false, dataFlowStatus: { uploading: false, downloading: true } });
    renderSettings();
    expect(rowValue('Синхронизация и данные', 'Состояние')).toBe('Подключено');
    await waitFor(() => expect(rowValue('Синхронизация и данные', 'Ожидают выгрузки')).toBe('2 правок'));
    expect(rowValue('Синхронизация и данные', 'Загрузка данных')).toBe('Первая загрузка данных…');
  });

  it('the theme buttons apply the theme; the current one is filled', () => {
    localStorage.setItem('velmora.theme', 'dark');
    renderSettings();
    const light = screen.getByRole('button', { name: 'Светлая' });
    const dark = screen.getByRole('button', { name: 'Тёмная' });
    expect([light.dataset.variant, dark.dataset.variant]).toEqual(['outline', 'default']);
    fireEvent.click(light);
    expect(localStorage.getItem('velmora.theme')).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect([light.dataset.variant, dark.dataset.variant]).toEqual(['default', 'outline']);
  });

  it('resync disconnects and connects again; both buttons wait while it runs', async () => {
    let release = () => {};
    sync.holdUntil(new Promise<void>((resolve) => (release = resolve)));
    renderSettings();
    const resync = screen.getByRole('button', { name: 'Синхронизировать сейчас' }) as HTMLButtonElement;
    const rebuild = screen.getByRole('button', { name: 'Пересобрать локальную базу' }) as HTMLButtonElement;
    fireEvent.click(resync);
    expect([resync.disabled, rebuild.disabled]).toEqual([true, true]);
    release();
    await waitFor(() => expect(screen.getByText('Соединение синка пересоздано.')).toBeTruthy());
    expect(sync.log).toEqual(['disconnect', 'connect']);
    expect([resync.disabled, rebuild.disabled]).toEqual([false, false]);
  });

  it('a failed resync says so, logs "resync:" and frees the buttons', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    sync.failOn('connect');
    renderSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Синхронизировать сейчас' }));
    await waitFor(() => expect(screen.getByText('Не удалось пересоздать соединение.')).toBeTruthy());
    expect(consoleError).toHaveBeenCalledWith('resync:', expect.objectContaining({ message: 'connect failed' }));
    expect((screen.getByRole('button', { name: 'Синхронизировать сейчас' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('rebuild asks first, then disconnects, clears (refused changes too) and connects again', async () => {
    await db.execute('INSERT INTO "Invoice" (id, number) VALUES (?, ?)', ['i-1', 'СЧ-1']);
    await moveToRefused(db, (await db.getNextCrudTransaction())!, { status: 403, message: 'no', opIndex: 0 });
    renderSettings();
    await waitFor(() => expect(screen.getByText('Отклонено сервером: 1')).toBeTruthy());
    fireEvent.click(screen.getByRole('button', { name: 'Пересобрать локальную базу' }));
    const dialog = screen.getByRole('dialog', { name: 'Пересобрать локальную базу?' });
    expect(within(dialog).getByText(/Неотправленные \(ожидающие выгрузки\) изменения будут потеряны\. Продолжить\?$/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Отмена' }));
    expect(sync.log).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Пересобрать локальную базу' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Пересобрать' }));
    await waitFor(() => expect(screen.getByText('Локальная база пересобрана — данные заново скачаны.')).toBeTruthy());
    expect(sync.log).toEqual(['disconnect', 'clear', 'connect']);
    expect(screen.queryByText(/Отклонено сервером/)).toBeNull();
    expect((await db.getAll('SELECT tx_id FROM velmora_refused')).length).toBe(0);
  });

  it('a failed rebuild says so and logs "rebuild:"', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    sync.failOn('clear');
    renderSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Пересобрать локальную базу' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Пересобрать' }));
    await waitFor(() => expect(screen.getByText('Не удалось пересобрать локальную базу.')).toBeTruthy());
    expect(consoleError).toHaveBeenCalledWith('rebuild:', expect.objectContaining({ message: 'clear failed' }));
    expect(sync.log).toEqual(['disconnect', 'clear']);
  });

  it('lists refused changes with what, when and why; "Повторить" queues one again, "Удалить" lets one go', async () => {
    renderSettings();
    await waitFor(() => expect(rowValue('Синхронизация и данные', 'Ожидают выгрузки')).toBe('нет'));
    expect(screen.queryByText(/Отклонено сервером/)).toBeNull();
    await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "Pipeline" (id, name) VALUES (?, ?)', ['p-1', 'Продажи']);
      await tx.execute('DELETE FROM "Pipeline" WHERE id = ?', ['p-1']);
    });
    await db.execute('INSERT INTO "Invoice" (id, number) VALUES (?, ?)', ['i-1', 'СЧ-1']);
    for (const [error, op] of [['op 1: changing Pipeline needs OWNER, ADMIN or MANAGER', 1], ['op 0: changing Invoice needs OWNER, ADMIN or MANAGER', 0]] as const) {
      const transaction = await db.getNextCrudTransaction();
      await moveToRefused(db, transaction!, { status: 403, message: error, opIndex: op });
    }
    await waitFor(() => expect(screen.getByText('Отклонено сервером: 2')).toBeTruthy());
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.querySelector('.font-medium')?.textContent)).toEqual(['Счёт · создание', 'Воронка · удаление (операций: 2)']);
    expect(within(items[1]).getByText(/Недостаточно прав \(403\)$/)).toBeTruthy();
    expect(within(items[1]).getByText('op 1: changing Pipeline needs OWNER, ADMIN or MANAGER')).toBeTruthy();

    fireEvent.click(within(items[1]).getByRole('button', { name: 'Повторить' }));
    await waitFor(() => expect(screen.getByText('Отклонено сервером: 1')).toBeTruthy());
    expect((await db.getNextCrudTransaction())?.crud.map((entry) => [entry.op, entry.table, entry.id])).toEqual([
      ['PUT', 'Pipeline', 'p-1'],
      ['DELETE', 'Pipeline', 'p-1'],
    ]);
    fireEvent.click(within(screen.getByRole('listitem')).getByRole('button', { name: 'Удалить' }));
    await waitFor(() => expect(screen.queryByText(/Отклонено сервером/)).toBeNull());
    expect((await db.getUploadQueueStats()).count).toBe(2);
  });
});
