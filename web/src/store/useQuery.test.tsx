// @vitest-environment jsdom
// useQuery against the real native store (store-host).
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, type Database } from './database';
import { DatabaseProvider } from './databaseContext';
import { appSchema } from './databaseSchema';
import { useQuery } from './useQuery';

let host: HostTransport;
let db: Database;
let renders = 0;

beforeEach(() => {
  host = startStoreHost();
  db = openDatabase('view.db', appSchema, { transport: host });
  renders = 0;
});
afterEach(async () => {
  cleanup();
  await host.close();
});

function TaskTitles({ projectId }: { projectId: string }) {
  renders++;
  const { data, isLoading } = useQuery<{ title: string }>(
    'SELECT title FROM "Task" WHERE projectId = ? ORDER BY title',
    [projectId],
  );
  if (isLoading) return <p>загрузка</p>;
  return <ul>{data.map((row) => <li key={row.title}>{row.title}</li>)}</ul>;
}

const titles = () => screen.queryAllByRole('listitem').map((item) => item.textContent);
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

it('shows loading, then the rows, then the rows after a local write', async () => {
  await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t1', 'Бриф', 'p1']);
  render(
    <DatabaseProvider database={db}>
      <TaskTitles projectId="p1" />
    </DatabaseProvider>,
  );
  expect(screen.getByText('загрузка')).toBeTruthy();
  await waitFor(() => expect(titles()).toEqual(['Бриф']));

  await act(() => db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t2', 'Договор', 'p1']));
  await waitFor(() => expect(titles()).toEqual(['Бриф', 'Договор']));
});

it('does not re-render when a write to the table leaves its rows equal', async () => {
  await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t1', 'Бриф', 'p1']);
  render(
    <DatabaseProvider database={db}>
      <TaskTitles projectId="p1" />
    </DatabaseProvider>,
  );
  await waitFor(() => expect(titles()).toEqual(['Бриф']));
  const before = renders;
  await act(async () => {
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t9', 'Чужая', 'p2']);
    await db.execute('UPDATE "Task" SET description = ? WHERE id = ?', ['заметка', 't1']);
    await pause(150); // several frames: the query re-runs, its rows are the same
  });
  expect(renders).toBe(before);
  expect(titles()).toEqual(['Бриф']);
});

it('runs the query again for new parameters', async () => {
  await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?), (?, ?, ?)', [
    't1', 'Бриф', 'p1', 't2', 'Смета', 'p2',
  ]);
  const view = render(
    <DatabaseProvider database={db}>
      <TaskTitles projectId="p1" />
    </DatabaseProvider>,
  );
  await waitFor(() => expect(titles()).toEqual(['Бриф']));
  view.rerender(
    <DatabaseProvider database={db}>
      <TaskTitles projectId="p2" />
    </DatabaseProvider>,
  );
  await waitFor(() => expect(titles()).toEqual(['Смета']));
});
