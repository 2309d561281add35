// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { DbOp, DbOps, DbTransport } from '../bridge/db';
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

  afterEach(async () => {
    cleanup();
    await host?.close();
    host = undefined;
  });

  /** Draws the view, then draws it again ten times for reasons of its own (a parent's state, say). */
  async function drawOverdue(useCurrentTime: () => Date): Promise<{ renders: number; queryRuns: number }> {
    host = startStoreHost();
    const inner = host;
    let queryRuns = 0;
    const transport: DbTransport = {
      call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
        if (op === 'getAll' && 'watch' in args) queryRuns += 1;
        return inner.call(op, args);
      },
      onTablesChanged: (handler) => inner.onTablesChanged(handler),
    };
    const db: Database = openDatabase('now.db', appSchema, { transport });
    await db.execute('INSERT INTO "Task"(id, title, dueDate) VALUES (?, ?, ?), (?, ?, ?)', [
      't1', 'Вчерашняя', '2000-01-01T12:00:00.000Z', 't2', 'Будущая', '2999-01-01T12:00:00.000Z',
    ]);
    let renders = 0;
    function Overdue({ pass }: { pass: number }) {
      renders += 1;
      const now = useCurrentTime();
      const { data, isLoading } = useQuery<{ title: string }>('SELECT title FROM "Task" WHERE dueDate < ? ORDER BY title', [
        now.toISOString(),
      ]);
      return <p data-pass={pass}>{isLoading ? 'загрузка' : data.map((row) => row.title).join(', ')}</p>;
    }
    const tree = (pass: number) => (
      <DatabaseProvider database={db}>
        <Overdue pass={pass} />
      </DatabaseProvider>
    );
    const view = render(tree(0));
    await waitFor(() => expect(screen.getByText('Вчерашняя')).toBeTruthy());
    for (let pass = 1; pass <= 10; pass += 1) {
      await act(async () => {
        view.rerender(tree(pass));
        await new Promise((resolve) => setTimeout(resolve, 5));
      });
    }
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    expect(screen.getByText('Вчерашняя')).toBeTruthy();
    return { renders, queryRuns };
  }

  it('runs its query once and settles, however often the view is drawn', async () => {
    const { renders, queryRuns } = await drawOverdue(() => useNow(60_000));
    expect(queryRuns).toBe(1);
    // The first draw, the answer, and the ten draws asked for.
    expect(renders).toBeLessThanOrEqual(13);
  });

  it('(the fault it prevents) a fresh Date at every draw starts the query again each time', async () => {
    const { queryRuns } = await drawOverdue(() => new Date());
    expect(queryRuns).toBeGreaterThanOrEqual(10);
  });
});
