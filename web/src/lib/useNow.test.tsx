// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, type Database } from '../store/database';
import { DatabaseProvider } from '../store/databaseContext';
import { appSchema } from '../store/databaseSchema';
import { useQuery } from '../store/useQuery';
import { useNow } from './useNow';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('useNow', () => {
  it('keeps one Date until the step boundary, then changes once per step', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-15T10:00:30.000Z'));
    const { result, rerender } = renderHook(() => useNow(60_000));
    const first = result.current;
    rerender();
    act(() => vi.advanceTimersByTime(29_000));
    rerender();
    expect(result.current).toBe(first);

    act(() => vi.advanceTimersByTime(1_000)); // 10:01:00
    const second = result.current;
    expect(second).not.toBe(first);
    expect(second.toISOString()).toBe('2026-12-15T10:01:00.000Z');

    act(() => vi.advanceTimersByTime(59_999));
    expect(result.current).toBe(second);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toISOString()).toBe('2026-12-15T10:02:00.000Z');
  });

  it('stops its timer when the view goes away', () => {
    vi.useFakeTimers();
    const { unmount } = renderHook(() => useNow(1_000));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('a view that puts now into a watched query', () => {
  let host: HostTransport | undefined;
  let db: Database;

  afterEach(async () => {
    cleanup();
    await host?.close();
    host = undefined;
  });

  async function renderOverdue(useCurrentTime: () => Date): Promise<() => number> {
    host = startStoreHost();
    db = openDatabase('now.db', appSchema, { transport: host });
    await db.execute('INSERT INTO "Task"(id, title, dueDate) VALUES (?, ?, ?), (?, ?, ?)', [
      't1', 'Вчерашняя', '2000-01-01T12:00:00.000Z', 't2', 'Будущая', '2999-01-01T12:00:00.000Z',
    ]);
    let renders = 0;
    function Overdue() {
      renders += 1;
      const now = useCurrentTime();
      const { data, isLoading } = useQuery<{ title: string }>('SELECT title FROM "Task" WHERE dueDate < ? ORDER BY title', [
        now.toISOString(),
      ]);
      return <p>{isLoading ? 'загрузка' : data.map((row) => row.title).join(', ')}</p>;
    }
    render(
      <DatabaseProvider database={db}>
        <Overdue />
      </DatabaseProvider>,
    );
    return () => renders;
  }

  it('settles after a few renders', async () => {
    const renders = await renderOverdue(() => useNow(60_000));
    await waitFor(() => expect(screen.getByText('Вчерашняя')).toBeTruthy());
    await act(() => new Promise((resolve) => setTimeout(resolve, 400)));
    // Mount, the answer of the query, and React's double checks: a handful at most.
    expect(renders()).toBeLessThanOrEqual(4);
  });
});
