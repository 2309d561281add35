// @vitest-environment jsdom
// The reads a start remembers and starts again, over the real native store (store-host).
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DbOp, DbOps, DbTransport } from '../bridge/db';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase } from './database';
import { DatabaseProvider } from './databaseContext';
import { appSchema } from './databaseSchema';
import { rememberedStartReads, rememberStartReads, START_READS_KEY, startRememberedReads } from './startReads';
import { useQuery } from './useQuery';
import { until } from '../test/until';

let host: HostTransport;
/** The getAll statements sent to the store, in order, as "sql params". */
let asked: string[];
let transport: DbTransport;

beforeEach(() => {
  localStorage.clear();
  host = startStoreHost();
  asked = [];
  transport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'getAll' && 'sql' in args) asked.push(`${args.sql} ${JSON.stringify(args.params)}`);
      return host.call(op, args);
    },
    onTablesChanged: (handler) => host.onTablesChanged(handler),
  };
});
afterEach(async () => {
  cleanup();
  await host.close();
});

const TITLES = 'SELECT title FROM "Task" WHERE projectId = ? ORDER BY title';
const COUNT = 'SELECT COUNT(*) AS n FROM "Task"';


function Titles({ projectId }: { projectId: string }) {
  const { data, isLoading } = useQuery<{ title: string }>(TITLES, [projectId]);
  return isLoading ? <p>загрузка</p> : <ul>{data.map((row) => <li key={row.title}>{row.title}</li>)}</ul>;
}

describe('start reads', () => {
  it('the watched statements are written down once quiet, and the next start asks them before any view and draws their rows at once', async () => {
    const first = openDatabase('velmora-crm.db', appSchema, { transport });
    await first.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?), (?, ?, ?)', ['t1', 'Бриф', 'p1', 't2', 'Смета', 'p2']);
    const stopTitles = first.watch(TITLES, ['p1'], () => undefined);
    const stopCount = first.watch(COUNT, [], () => undefined);
    // A prefetch nobody has taken over is not what the screen reads.
    first.prefetch!(TITLES, ['p2']);
    const stopRemembering = rememberStartReads(first, 20);
    // A change of the watches puts the writing off until they are quiet again.
    const stopLater = first.watch(TITLES, ['p9'], () => undefined);
    stopLater();
    expect(localStorage.getItem(START_READS_KEY)).toBeNull();
    await until(() => localStorage.getItem(START_READS_KEY) !== null, 'the written reads');
    expect(rememberedStartReads()).toEqual({
      file: 'velmora-crm.db',
      reads: [
        { sql: TITLES, params: ['p1'] },
        { sql: COUNT, params: [] },
      ],
    });

    // The next page (a database object of its own over the same store), the entry starting the reads.
    asked = [];
    const nextTransport: DbTransport = { call: (op, args) => transport.call(op, args), onTablesChanged: (handler) => transport.onTablesChanged(handler) };
    const next = startRememberedReads(nextTransport);
    expect(next).not.toBe(first);
    expect(next?.name).toBe('velmora-crm.db');
    await until(() => next!.peek!(TITLES, ['p1']) !== null && next!.peek!(COUNT, []) !== null, 'the started reads');
    const before = asked.length;
    render(
      <DatabaseProvider database={next!}>
        <Titles projectId="p1" />
      </DatabaseProvider>,
    );
    // Drawn with the rows from the first render, and not asked again.
    expect(screen.queryByText('загрузка')).toBeNull();
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Бриф']);
    expect(asked.length).toBe(before);

    // The screen gone (signed out), nothing is started at the next load.
    stopTitles();
    stopCount();
    stopRemembering();
    expect(localStorage.getItem(START_READS_KEY)).toBeNull();
    expect(startRememberedReads(transport)).toBeNull();
  });

  it.each<[string, unknown]>([
    ['not JSON', '{nope'],
    ['a file name that is not one of ours', JSON.stringify({ file: '../../.bashrc', reads: [{ sql: COUNT, params: [] }] })],
    ['no reads', JSON.stringify({ file: 'velmora-crm.db', reads: [] })],
    ['reads that are not a list', JSON.stringify({ file: 'velmora-crm.db', reads: { sql: COUNT } })],
  ])('a stored value with %s starts nothing', (_, stored) => {
    localStorage.setItem(START_READS_KEY, stored as string);
    expect(startRememberedReads(transport)).toBeNull();
    expect(asked).toEqual([]);
  });

  it('entries of the wrong shape are left out, the rest is started', () => {
    localStorage.setItem(
      START_READS_KEY,
      JSON.stringify({
        file: 'velmora-crm.db',
        reads: [{ sql: COUNT, params: [] }, { sql: 7, params: [] }, { sql: TITLES, params: [{ object: true }] }, 'SELECT 1'],
      }),
    );
    expect(rememberedStartReads()?.reads).toEqual([{ sql: COUNT, params: [] }]);
  });
});
