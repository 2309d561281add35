// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost } from '../bridge/dbHostTransport';
import { openDatabase, type Database, type SyncBinding, type SyncStatus } from './database';
import { appSchema } from './databaseSchema';
import {
  downloadProgressText,
  firstDownloadProgress,
  syncBadgeState,
  useSyncStatus,
  useUploadCount,
  type SyncBadgeState,
} from './syncStatus';

const status = (connected: boolean, uploading = false, extra: Partial<SyncStatus> & Record<string, unknown> = {}): SyncStatus => ({
  connected,
  hasSynced: true,
  dataFlowStatus: { uploading },
  ...extra,
});

describe('sync badge', () => {
  it.each<[string, SyncStatus, number, Omit<SyncBadgeState, 'spinning'> & { spinning?: boolean }]>([
    ['offline with five pending shows "Оффлайн", not the count', status(false), 5,
      { tone: 'destructive', icon: 'offline', text: 'Оффлайн', tooltip: 'Нет сети — изменения сохраняются локально' }],
    ['connected with pending uploads shows the count', status(true), 3,
      { tone: 'primary', icon: 'arrows', text: 'Выгрузка · 3', tooltip: '3 правок ожидают выгрузки' }],
    ['connected, nothing pending, an upload running', status(true, true), 0,
      { tone: 'primary', icon: 'arrows', text: 'Выгрузка…', tooltip: 'Все изменения синхронизированы', spinning: true }],
    ['connected, nothing pending, idle', status(true), 0,
      { tone: 'muted', icon: 'cloud', text: 'Синхронизировано', tooltip: 'Все изменения синхронизированы' }],
    ['the icon turns while uploading even with a count', status(true, true), 1,
      { tone: 'primary', icon: 'arrows', text: 'Выгрузка · 1', tooltip: '1 правок ожидают выгрузки', spinning: true }],
  ])('%s', (_case, input, pending, expected) => {
    expect(syncBadgeState(input, pending)).toEqual({ spinning: false, ...expected });
  });

  it('refused changes are said before anything else, offline included', () => {
    for (const connected of [true, false]) {
      expect(syncBadgeState(status(connected), 0, 2)).toEqual({
        tone: 'destructive',
        icon: 'alert',
        text: 'Отклонено · 2',
        tooltip: 'Сервер отклонил изменения: 2. Они в Настройках → Синхронизация',
        spinning: false,
      });
    }
    expect(syncBadgeState(status(true), 4, 1).tooltip).toBe('Сервер отклонил изменения: 1. Они в Настройках → Синхронизация\n4 правок ожидают выгрузки');
  });

  it('while the first download runs, the tooltip tells its progress instead of "all synchronised"', () => {
    const downloading = status(true, false, { hasSynced: false, downloadProgress: { downloadedOperations: 1250, totalOperations: 5000 } });
    expect(syncBadgeState(downloading, 0)).toMatchObject({
      text: 'Синхронизировано',
      tooltip: 'Первая загрузка: 1 250 из 5 000 записей (25 %)'.replace(/ (?=\d{3}\b)/g, '\u00a0'),
    });
    // With uploads waiting, both are said.
    expect(syncBadgeState(downloading, 2).tooltip).toMatch(/^Первая загрузка: .*\n2 правок ожидают выгрузки$/);
  });
});

describe('first download progress', () => {
  it.each<[string, SyncStatus, string | null]>([
    ['figures on the status', status(true, false, { hasSynced: false, downloadProgress: { downloadedOperations: 7, totalOperations: 10 } }),
      'Первая загрузка: 7 из 10 записей (70 %)'],
    ['figures under dataFlowStatus', { connected: true, hasSynced: false, dataFlowStatus: { uploading: false, downloadProgress: { downloadedOperations: 0, totalOperations: 4 } } as SyncStatus['dataFlowStatus'] },
      'Первая загрузка: 0 из 4 записей (0 %)'],
    ['only a downloading flag', { connected: true, hasSynced: false, dataFlowStatus: { uploading: false, downloading: true } }, 'Первая загрузка данных…'],
    ['more received than announced is shown as complete', status(true, false, { hasSynced: false, downloadProgress: { downloadedOperations: 12, totalOperations: 10 } }),
      'Первая загрузка: 10 из 10 записей (100 %)'],
    ['after the first full sync there is no first download', status(true, false, { downloadProgress: { downloadedOperations: 1, totalOperations: 10 } }), null],
    ['offline there is no download running', status(false, false, { hasSynced: false, downloadProgress: { downloadedOperations: 1, totalOperations: 10 } }), null],
    ['connected, not synced, nothing downloading', { connected: true, hasSynced: false, dataFlowStatus: { uploading: false } }, null],
  ])('%s', (_case, input, text) => {
    const progress = firstDownloadProgress(input);
    expect(progress === null ? null : downloadProgressText(progress)).toBe(text);
  });
});

// A binding whose status the test sets, for the status hook.
function scriptedSync(initial: SyncStatus) {
  const listeners = new Set<(status: SyncStatus) => void>();
  let current = initial;
  const binding: SyncBinding = {
    connect: async () => {},
    disconnect: async () => {},
    disconnectAndClear: async () => {},
    get currentStatus() {
      return current;
    },
    onStatusChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return {
    binding,
    set(next: SyncStatus) {
      current = next;
      for (const listener of listeners) listener(next);
    },
  };
}

function Probe({ database }: { database: Database }) {
  const syncStatus = useSyncStatus(database);
  const pending = useUploadCount(database, syncStatus);
  return <p data-testid="probe">{`${syncBadgeState(syncStatus, pending).text}`}</p>;
}

const probe = () => screen.getByTestId('probe').textContent;

describe('status and upload count in a view', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('counts a local write within three seconds, and returns to "Синхронизировано" once it is uploaded', async () => {
    const host = startStoreHost();
    try {
      const database = openDatabase('status.db', appSchema, { transport: host });
      const sync = scriptedSync(status(true));
      database.attachSync(sync.binding);
      render(<Probe database={database} />);
      await waitFor(() => expect(probe()).toBe('Синхронизировано'));

      await database.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Бриф']);
      await waitFor(() => expect(probe()).toBe('Выгрузка · 1'), { timeout: 4000 });

      // The connector uploads it and the queue empties; the status change asks again at once.
      const next = await database.getNextCrudTransaction();
      await next?.complete();
      act(() => sync.set(status(true, true)));
      act(() => sync.set(status(true, false)));
      await waitFor(() => expect(probe()).toBe('Синхронизировано'));

      act(() => sync.set(status(false)));
      expect(probe()).toBe('Оффлайн');
    } finally {
      cleanup();
      // A count asked for just before the unmount is still on its way to the host.
      await new Promise((resolve) => setTimeout(resolve, 50));
      await host.close();
    }
  });

  it('reads offline until the sync client attaches itself, then follows it', async () => {
    vi.useFakeTimers();
    const database = openDatabase('late-sync.db', appSchema, {
      transport: { call: async () => ({ count: 0 }) as never, onTablesChanged: () => () => {} },
    });
    render(<Probe database={database} />);
    expect(probe()).toBe('Оффлайн');
    const sync = scriptedSync(status(true));
    database.attachSync(sync.binding);
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(probe()).toBe('Синхронизировано');
  });

  it('keeps the last count when a count fails, and drops a count that arrives after its cycle', async () => {
    vi.useFakeTimers();
    const answers: Array<(count: number) => void> = [];
    const failures: Array<() => void> = [];
    const stub = {
      getUploadQueueStats: () =>
        new Promise<{ count: number }>((resolve, reject) => {
          answers.push((count) => resolve({ count }));
          failures.push(() => reject(new Error('db closed')));
        }),
    } as unknown as Database;
    function Count({ connected }: { connected: boolean }) {
      return <p data-testid="count">{useUploadCount(stub, status(connected))}</p>;
    }
    const view = render(<Count connected />);
    const count = () => screen.getByTestId('count').textContent;
    await act(async () => answers[0](4));
    expect(count()).toBe('4');

    await act(async () => vi.advanceTimersByTimeAsync(3000));
    await act(async () => failures[1]());
    expect(count()).toBe('4');

    // A status change starts a new cycle; the answer to the old cycle's last request is dropped.
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    view.rerender(<Count connected={false} />);
    await act(async () => answers[2](9));
    expect(count()).toBe('4');
    await act(async () => answers[3](2));
    expect(count()).toBe('2');
  });
});
