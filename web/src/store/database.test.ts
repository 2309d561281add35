// The page binding against the real native store (store-host), never a stand-in SQL engine.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DbOp, DbOps, DbTransport, QueryResultMessage } from '../bridge/db';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, SyncNotAvailableError, type Database, type WatchState } from './database';
import { appSchema } from './databaseSchema';
import { until } from '../test/until';

/** Counts the getAll calls per SQL text, to see which watched queries re-ran, and the change
 * events the page has handled. */
function counting(inner: DbTransport) {
  const reads = new Map<string, number>();
  const changes: string[][] = [];
  const transport: DbTransport = {
    call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
      if (op === 'getAll' && 'sql' in args) reads.set(args.sql, (reads.get(args.sql) ?? 0) + 1);
      return inner.call(op, args);
    },
    onTablesChanged: (handler) =>
      inner.onTablesChanged((event) => {
        handler(event);
        changes.push([...event.tables]);
      }),
  };
  return { transport, reads, changes };
}

/** A frame scheduler the test advances by hand. */
function manualFrames() {
  let queued: (() => void)[] = [];
  return {
    schedule: (callback: () => void) => void queued.push(callback),
    pending: () => queued.length,
    flush() {
      const run = queued;
      queued = [];
      for (const callback of run) callback();
    },
  };
}

function nextState<T>(states: WatchState<T>[], count: number): Promise<WatchState<T>> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (states.length >= count) resolve(states[count - 1]);
      else if (Date.now() - started > 5000) reject(new Error(`no watch result #${count}`));
      else setTimeout(poll, 2);
    };
    poll();
  });
}


/**
 * Waits for a watch result that satisfies `wanted`, running pending frames meanwhile. How many
 * results come before it depends on when the reader thread runs relative to the writes, so the
 * tests assert what must hold whatever the timing: the final rows, and which queries never re-ran.
 */
function stateWhere<T>(
  states: WatchState<T>[],
  frames: { flush(): void },
  wanted: (state: WatchState<T>) => boolean,
): Promise<WatchState<T>> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      const last = states[states.length - 1];
      if (last && wanted(last)) resolve(last);
      else if (Date.now() - started > 5000) reject(new Error(`no matching watch result; last: ${JSON.stringify(last)}`));
      else {
        frames.flush();
        setTimeout(poll, 2);
      }
    };
    poll();
  });
}

let host: HostTransport;
beforeEach(() => {
  host = startStoreHost();
});
afterEach(async () => {
  await host.close();
});

describe('the database binding', () => {
  it('runs statements and returns values as the page reads them', async () => {
    const db = openDatabase('values.db', appSchema, { transport: host });
    const inserted = await db.execute(
      'INSERT INTO "Task"(id, title, estimateHours, reminderLeadMinutes, description) VALUES (?, ?, ?, ?, ?) RETURNING id',
      ['t1', 'Позвонить', 1.5, 30, null],
    );
    expect(inserted).toEqual({ rows: [{ id: 't1' }], rowsAffected: 1 });
    expect(await db.getAll('SELECT id, title, estimateHours, reminderLeadMinutes, description FROM "Task"')).toEqual([
      { id: 't1', title: 'Позвонить', estimateHours: 1.5, reminderLeadMinutes: 30, description: null },
    ]);
    expect(await db.getOptional('SELECT 9007199254740993 AS big, 9007199254740991 AS exact')).toEqual({
      big: '9007199254740993',
      exact: 9007199254740991,
    });
    expect(await db.getOptional('SELECT id FROM "Task" WHERE id = ?', ['missing'])).toBeNull();
  });

  it('rejects with SQLite’s own message and refuses writes through getAll', async () => {
    const db = openDatabase('errors.db', appSchema, { transport: host });
    await expect(db.execute('SELEC 1')).rejects.toThrow('near "SELEC": syntax error');
    await expect(db.getAll('SELECT * FROM "Nope"')).rejects.toThrow('no such table: Nope');
    // The store's refusal carries its code in front, and the bridge client hands it over.
    await expect(db.getAll('SELECT * FROM "Nope"')).rejects.toMatchObject({ code: 'store.sql', message: 'store.sql: no such table: Nope' });
    await expect(db.getAll('DELETE FROM "Task"')).rejects.toThrow('use execute to write');
    await expect(db.execute('INSERT INTO "Task"(title) VALUES (?)', ['без id'])).rejects.toThrow(
      'Task: a new row needs a text id',
    );
  });

  it('gives the same object for the same file and fails every call when the schema is refused', async () => {
    expect(openDatabase('same.db', appSchema, { transport: host })).toBe(openDatabase('same.db', appSchema, { transport: host }));
    const bad = openDatabase('bad.db', { tables: [{ name: 'A"B', columns: [], indexes: [] }] }, { transport: host });
    await expect(bad.getAll('SELECT 1')).rejects.toThrow('not a plain identifier');
  });

  it('commits a write transaction whole, reads its own writes, and rolls back whole on failure', async () => {
    const db = openDatabase('tx.db', appSchema, { transport: host });
    const seen = await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "Lead"(id, name, status) VALUES (?, ?, ?)', ['l1', 'Иван', 'NEW']);
      await tx.execute('UPDATE "Lead" SET status = ? WHERE id = ?', ['QUALIFIED', 'l1']);
      return tx.getOptional<{ status: string }>('SELECT status FROM "Lead" WHERE id = ?', ['l1']);
    });
    expect(seen).toEqual({ status: 'QUALIFIED' });

    await expect(
      db.writeTransaction(async (tx) => {
        await tx.execute('INSERT INTO "Deal"(id, title) VALUES (?, ?)', ['d1', 'Сделка']);
        await tx.execute('UPDATE "Lead" SET convertedDealId = ? WHERE id = ?', ['d1', 'l1']);
        throw new Error('conversion failed');
      }),
    ).rejects.toThrow('conversion failed');
    expect(await db.getAll('SELECT id FROM "Deal"')).toEqual([]);
    expect(await db.getOptional('SELECT convertedDealId FROM "Lead"')).toEqual({ convertedDealId: null });
    expect(await db.getUploadQueueStats()).toEqual({ count: 2 });
  });

  it('hands out the upload queue one local transaction at a time', async () => {
    const db = openDatabase('queue.db', appSchema, { transport: host });
    expect(await db.getNextCrudTransaction()).toBeNull();
    await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', ['c1', 'Альфа']);
      await tx.execute('UPDATE "Company" SET phone = ?, name = name WHERE id = ?', ['+7 900', 'c1']);
    });
    await db.execute('DELETE FROM "Company" WHERE id = ?', ['c1']);

    const first = await db.getNextCrudTransaction();
    expect(first?.crud.map(({ op, table, id, opData }) => ({ op, table, id, opData }))).toEqual([
      { op: 'PUT', table: 'Company', id: 'c1', opData: { name: 'Альфа' } },
      { op: 'PATCH', table: 'Company', id: 'c1', opData: { phone: '+7 900' } },
    ]);
    await first?.complete();
    expect(await db.getUploadQueueStats()).toEqual({ count: 1 });
    const second = await db.getNextCrudTransaction();
    expect(second?.crud).toEqual([
      { clientId: 3, transactionId: second?.transactionId, op: 'DELETE', table: 'Company', id: 'c1' },
    ]);
    await second?.complete();
    expect(await db.getNextCrudTransaction()).toBeNull();
  });

  it("hands out each entry's data as written: texts of any kind, reals, and integers past 2^53 as text", async () => {
    const db = openDatabase('queue-data.db', appSchema, { transport: host });
    const title = 'Кавычки " и \\ черта,\nстрока\t, </script> и 🚀';
    const digits = 'Счёт 12345678901234567890';
    await db.execute('INSERT INTO "Task"(id, title, estimateHours, reminderLeadMinutes) VALUES (?, ?, ?, ?)', ['t1', title, 2.5, -15]);
    await db.execute('INSERT INTO "Task"(id, title, reminderLeadMinutes, reminderNotified) VALUES (?, ?, 9007199254740993, 9007199254740991)', ['t2', digits]);
    const first = (await db.getNextCrudTransaction())!;
    expect(first.crud.map((entry) => entry.opData)).toEqual([{ title, estimateHours: 2.5, reminderLeadMinutes: -15 }]);
    await first.complete();
    const second = (await db.getNextCrudTransaction())!;
    expect(second.crud.map((entry) => entry.opData)).toEqual([{ title: digits, reminderLeadMinutes: '9007199254740993', reminderNotified: 9007199254740991 }]);
  });

  it('after a reload, a write transaction the previous page left open no longer holds writes back', async () => {
    const before = openDatabase('reload.db', appSchema, { transport: host });
    let abandoned: Promise<unknown> = Promise.resolve();
    const entered = new Promise<void>((resolve) => {
      abandoned = before.writeTransaction(async (tx) => {
        await tx.execute('INSERT INTO "Company"(id) VALUES (?)', ['half']);
        resolve();
        await new Promise(() => undefined); // the page is gone before the callback ends
      });
    });
    await entered;
    void abandoned;
    // A reloaded page has a new bridge object and opens its database again.
    const reloaded: DbTransport = { call: (op, args) => host.call(op, args), onTablesChanged: host.onTablesChanged };
    const after = openDatabase('reload.db', appSchema, { transport: reloaded });
    await after.execute('INSERT INTO "Company"(id) VALUES (?)', ['next']);
    expect(await after.getAll('SELECT id FROM "Company"')).toEqual([{ id: 'next' }]);
  });

  it('leaves connect and status to the sync client, with a clear error until it is attached', async () => {
    const db: Database = openDatabase('sync.db', appSchema, { transport: host });
    await expect(db.connect({ fetchCredentials: async () => null, uploadData: async () => undefined })).rejects.toThrow(
      SyncNotAvailableError,
    );
    await expect(db.disconnectAndClear()).rejects.toThrow('sync is not available yet');
    expect(() => db.currentStatus).toThrow(SyncNotAvailableError);
  });
});

describe('watched queries', () => {
  it('a write re-runs exactly the queries that read the written table', async () => {
    const { transport, reads, changes } = counting(host);
    const frames = manualFrames();
    const db = openDatabase('watch.db', appSchema, { transport, schedule: frames.schedule });
    const taskSql = 'SELECT t.id, p.name FROM "Task" t LEFT JOIN "Project" p ON p.id = t.projectId ORDER BY t.id';
    const leadSql = 'SELECT id FROM "Lead" ORDER BY id';
    const tasks: WatchState<object>[] = [];
    const leads: WatchState<object>[] = [];
    const stopTasks = db.watch(taskSql, [], (s) => tasks.push(s));
    const stopLeads = db.watch(leadSql, [], (s) => leads.push(s));
    expect(await nextState(tasks, 1)).toEqual({ data: [], isLoading: false });
    await nextState(leads, 1);

    await db.execute('INSERT INTO "Project"(id, name) VALUES (?, ?)', ['p1', 'Сайт']);
    await db.execute('INSERT INTO "Task"(id, projectId) VALUES (?, ?)', ['t1', 'p1']);
    await db.execute('INSERT INTO "Task"(id, projectId) VALUES (?, ?)', ['t2', 'p1']);
    // Each change event is handled at once (a re-run starts, or waits for the frame): once the
    // page has handled all three, the count of re-runs before the frame is known.
    await until(() => changes.length >= 3, 'three change events');
    // The first commit is answered at once; those that follow within the frame wait for it, so
    // three commits never cost three re-runs before a frame has passed.
    expect(reads.get(taskSql)).toBe(2);
    expect(await stateWhere(tasks, frames, (state) => state.data.length === 2)).toEqual({
      data: [
        { id: 't1', name: 'Сайт' },
        { id: 't2', name: 'Сайт' },
      ],
      isLoading: false,
    });
    expect(reads.get(taskSql)).toBeLessThanOrEqual(3);
    expect(reads.get(leadSql)).toBe(1);

    // The joined table counts as read too.
    await db.execute('UPDATE "Project" SET name = ? WHERE id = ?', ['Сайт 2', 'p1']);
    const renamed = await stateWhere(tasks, frames, (state) => state.data.some((row) => (row as { name?: string }).name === 'Сайт 2'));
    expect(renamed.data).toEqual([
      { id: 't1', name: 'Сайт 2' },
      { id: 't2', name: 'Сайт 2' },
    ]);
    expect(reads.get(leadSql)).toBe(1);
    stopTasks();
    stopLeads();
  });

  it('re-runs but stays silent when the rows come out equal', async () => {
    const { transport, reads } = counting(host);
    const frames = manualFrames();
    const db = openDatabase('equal.db', appSchema, { transport, schedule: frames.schedule });
    const sql = 'SELECT id, title FROM "Task" WHERE projectId = ? ORDER BY id';
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t1', 'A', 'p1']);
    const states: WatchState<object>[] = [];
    const stop = db.watch(sql, ['p1'], (s) => states.push(s));
    await nextState(states, 1);

    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t9', 'other', 'p2']);
    await until(() => reads.get(sql) === 2, 'the re-run');
    // A later change that does concern the rows shows as the second result, so the re-run for
    // the other project's task said nothing.
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t2', 'B', 'p1']);
    const changed = await stateWhere(states, frames, (state) => state.data.length === 2);
    expect(changed.data).toEqual([
      { id: 't1', title: 'A' },
      { id: 't2', title: 'B' },
    ]);
    expect(states).toHaveLength(2);
    stop();
  });

  it('after a write, only the changed rows cross: the others keep their objects, and two pages never mix', async () => {
    const replies: QueryResultMessage[] = [];
    const unwatched: string[] = [];
    const transport: DbTransport = {
      async call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
        if (op === 'unwatch' && 'watch' in args) unwatched.push(args.watch);
        const result = await host.call(op, args);
        if (op === 'getAll' && 'watch' in args) replies.push(result as QueryResultMessage);
        return result;
      },
      onTablesChanged: (handler) => host.onTablesChanged(handler),
    };
    const frames = manualFrames();
    const db = openDatabase('diff.db', appSchema, { transport, schedule: frames.schedule });
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO "Task"(id, title, updatedAt) SELECT printf('t%03d', i), 'Задача ' || i, printf('%03d', i) FROM n`,
    );
    const sql = 'SELECT id, title FROM "Task" ORDER BY updatedAt DESC';
    type Task = { id: string; title: string };
    const states: WatchState<Task>[] = [];
    const stop = db.watch<Task>(sql, [], (s) => states.push(s));
    const first = (await nextState(states, 1)).data;
    expect(first).toHaveLength(300);

    // The edited task moves to the top; the reply carries it alone.
    await db.execute('UPDATE "Task" SET title = ?, updatedAt = ? WHERE id = ?', ['Изменена', '999', 't150']);
    const next = (await stateWhere(states, frames, (s) => s.data[0]?.title === 'Изменена')).data;
    expect(next.map((t) => t.id)).toEqual(['t150', ...first.map((t) => t.id).filter((id) => id !== 't150')]);
    const reply = replies.at(-1)!;
    expect(reply.rows).toEqual([['t150', 'Изменена']]);
    expect(reply.count).toBe(300);
    expect(next.slice(1).every((task) => first.includes(task))).toBe(true);
    expect(first.includes(next[0])).toBe(false);

    // Another page on the same store (a reload) starts from the whole result, and its own
    // diffs never build on this page's rows.
    const other = openDatabase('diff.db', appSchema, { transport: { ...transport } });
    const otherStates: WatchState<Task>[] = [];
    const stopOther = other.watch<Task>(sql, [], (s) => otherStates.push(s));
    expect((await nextState(otherStates, 1)).data).toEqual(next);
    expect(replies.at(-1)!.reuse).toBeUndefined();
    stopOther();
    stop();
    // Stopped watchers let the store forget their results.
    await until(() => unwatched.length >= 2, 'two unwatch calls');
    expect(unwatched).toHaveLength(2);
    expect(new Set(unwatched).size).toBe(2);
  });

  it('a write that only updates rows re-runs only the queries that read a column it set, and every result stays right', async () => {
    const { transport, reads, changes } = counting(host);
    const frames = manualFrames();
    const db = openDatabase('columns.db', appSchema, { transport, schedule: frames.schedule });
    await db.execute('INSERT INTO "Project"(id, name) VALUES (?, ?)', ['p1', 'Сайт']);
    await db.execute(`INSERT INTO "Task"(id, title, status, projectId) VALUES ('t1', 'A', 'TODO', 'p1'), ('t2', 'B', 'DONE', NULL)`);
    const queries = {
      count: 'SELECT COUNT(*) AS n FROM "Task"',
      topLevel: 'SELECT COUNT(*) AS n FROM "Task" WHERE parentId IS NULL',
      byStatus: 'SELECT status, COUNT(*) AS n FROM "Task" GROUP BY status ORDER BY status',
      titles: 'SELECT id, title FROM "Task" ORDER BY id',
      projects: 'SELECT t.id, p.name FROM "Task" t LEFT JOIN "Project" p ON p.id = t.projectId ORDER BY t.id',
      // Every column through *, one table read only in a correlated subquery, and a read through
      // the search index (which its triggers keep, out of the page's sight).
      star: 'SELECT * FROM "Task" ORDER BY id',
      doneByProject: `SELECT p.id, (SELECT COUNT(*) FROM "Task" t WHERE t.projectId = p.id AND t.status = 'DONE') AS done FROM "Project" p ORDER BY p.id`,
      searched: `SELECT t.id FROM velmora_search_task(velmora_search('%a2%')) s CROSS JOIN "Task" t ON t.rowid = s.rowid ORDER BY t.id`,
    };
    type Name = keyof typeof queries;
    const states = new Map<Name, WatchState<object>[]>();
    const stops = (Object.keys(queries) as Name[]).map((name) => {
      states.set(name, []);
      return db.watch(queries[name], [], (state) => states.get(name)!.push(state));
    });
    for (const name of states.keys()) await nextState(states.get(name)!, 1);

    const all: Name[] = ['count', 'topLevel', 'byStatus', 'titles', 'projects', 'star', 'doneByProject', 'searched'];
    const cases: { write: () => Promise<unknown>; reruns: Name[]; commits?: number }[] = [
      { write: () => db.execute('UPDATE "Task" SET title = ? WHERE id = ?', ['A2', 't1']), reruns: ['titles', 'star', 'searched'] },
      { write: () => db.execute('UPDATE "Task" SET status = ? WHERE id = ?', ['DONE', 't1']), reruns: ['byStatus', 'star', 'doneByProject', 'searched'] },
      { write: () => db.execute('UPDATE "Task" SET parentId = ? WHERE id = ?', ['t1', 't2']), reruns: ['topLevel', 'star', 'searched'] },
      { write: () => db.execute('UPDATE "Project" SET name = ?', ['Сайт 2']), reruns: ['projects'] },
      { write: () => db.execute('UPDATE "Task" SET projectId = ? WHERE id = ?', ['p1', 't2']), reruns: ['projects', 'star', 'doneByProject', 'searched'] },
      // Rows that come or go concern every query of the table.
      { write: () => db.execute(`INSERT INTO "Task"(id, title, status) VALUES ('t3', 'C', 'TODO')`), reruns: all },
      { write: () => db.execute(`INSERT OR REPLACE INTO "Task"(id, title, status) VALUES ('t3', 'C', 'IN_PROGRESS')`), reruns: all },
      // An upsert may insert; UPDATE OR REPLACE may delete the rows it conflicts with.
      { write: () => db.execute(`INSERT INTO "Task"(id, title, status) VALUES ('t3', 'C2', 'TODO') ON CONFLICT(id) DO UPDATE SET title = excluded.title`), reruns: all },
      { write: () => db.execute('UPDATE OR REPLACE "Task" SET title = ? WHERE id = ?', ['C3', 't3']), reruns: all },
      { write: () => db.execute('DELETE FROM "Task" WHERE id = ?', ['t3']), reruns: all },
      // UPDATE … FROM sets the target's columns and reads the other table's.
      { write: () => db.execute('UPDATE "Task" SET title = p.name FROM "Project" p WHERE p.id = "Task".projectId AND "Task".id = ?', ['t2']), reruns: ['titles', 'star', 'searched'] },
      // A transaction's writes add up, table by table.
      {
        write: () =>
          db.writeTransaction(async (tx) => {
            await tx.execute('UPDATE "Task" SET title = ? WHERE id = ?', ['B2', 't2']);
            await tx.execute('UPDATE "Task" SET status = ? WHERE id = ?', ['TODO', 't2']);
          }),
        reruns: ['byStatus', 'titles', 'star', 'doneByProject', 'searched'],
      },
      {
        write: () =>
          db.writeTransaction(async (tx) => {
            await tx.execute('UPDATE "Project" SET name = ?', ['Сайт 3']);
            await tx.execute('UPDATE "Task" SET parentId = NULL WHERE id = ?', ['t2']);
          }),
        reruns: ['topLevel', 'projects', 'star', 'searched'],
      },
      {
        write: () =>
          db.writeTransaction(async (tx) => {
            await tx.execute('UPDATE "Task" SET title = ? WHERE id = ?', ['A3', 't1']);
            await tx.execute(`INSERT INTO "Project"(id, name) VALUES ('p2', 'Склад')`);
          }),
        reruns: ['titles', 'projects', 'star', 'doneByProject', 'searched'],
      },
      // Two commits in a row, the second setting other columns than the first: each event names
      // its own commit's columns.
      {
        write: () =>
          Promise.all([
            db.execute('UPDATE "Task" SET title = ? WHERE id = ?', ['A4', 't1']),
            db.execute('UPDATE "Task" SET status = ? WHERE id = ?', ['IN_PROGRESS', 't1']),
          ]),
        reruns: ['byStatus', 'titles', 'star', 'doneByProject', 'searched'],
        commits: 2,
      },
    ];
    for (const [index, { write, reruns, commits = 1 }] of cases.entries()) {
      const before = new Map((Object.keys(queries) as Name[]).map((name) => [name, reads.get(queries[name]) ?? 0]));
      const events = changes.length;
      await write();
      await until(() => changes.length >= events + commits, `the change events of case ${index}`);
      frames.flush();
      await until(() => reruns.every((name) => (reads.get(queries[name]) ?? 0) > before.get(name)!), `the re-runs of case ${index}`);
      // Whatever else would re-run has asked by the time a later read is answered.
      await db.getAll('SELECT 1');
      const rerun = (Object.keys(queries) as Name[]).filter((name) => (reads.get(queries[name]) ?? 0) > before.get(name)!);
      expect(rerun.sort(), `case ${index}`).toEqual([...reruns].sort());
    }
    // What each watcher last heard is what its query reads now.
    await until(() => [...states.values()].every((list) => list.length > 0), 'every state');
    frames.flush();
    await db.getAll('SELECT 1');
    for (const name of Object.keys(queries) as Name[]) expect(states.get(name)!.at(-1)!.data, name).toEqual(await db.getAll(queries[name]));
    for (const stop of stops) stop();
  });

  it('a watch takes over the read prefetched for it, answered or not; one nobody takes is dropped', async () => {
    const unwatched: string[] = [];
    // The parameters of every read of the statement below, in order.
    const asked: string[] = [];
    const sql = 'SELECT id, title FROM "Task" WHERE projectId = ? ORDER BY id';
    const transport: DbTransport = {
      call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
        if (op === 'unwatch' && 'watch' in args) unwatched.push(args.watch);
        if (op === 'getAll' && 'sql' in args && args.sql === sql) asked.push(JSON.stringify(args.params));
        return host.call(op, args);
      },
      onTablesChanged: (handler) => host.onTablesChanged(handler),
    };
    const frames = manualFrames();
    const db = openDatabase('prefetch.db', appSchema, { transport, schedule: frames.schedule, prefetchHoldMs: 100 });
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t1', 'A', 'p1']);
    const readsOf = (project: string) => asked.filter((params) => params === JSON.stringify([project])).length;

    // Answered before the watch comes: the watch hears that result without asking again, and
    // goes on re-running on changes. The same prefetch twice is one read.
    db.prefetch!(sql, ['p1']);
    db.prefetch!(sql, ['p1']);
    await until(() => readsOf('p1') === 1, 'the prefetched read');
    await new Promise((resolve) => setTimeout(resolve, 20));
    const states: WatchState<object>[] = [];
    const stop = db.watch(sql, ['p1'], (s) => states.push(s));
    expect(await nextState(states, 1)).toEqual({ data: [{ id: 't1', title: 'A' }], isLoading: false });
    expect(readsOf('p1')).toBe(1);
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t2', 'B', 'p1']);
    expect((await stateWhere(states, frames, (state) => state.data.length === 2)).data).toEqual([
      { id: 't1', title: 'A' },
      { id: 't2', title: 'B' },
    ]);

    // Still under way when the watch comes (in the same task): one read, delivered once.
    const running: WatchState<object>[] = [];
    db.prefetch!(sql, ['p2']);
    const stopRunning = db.watch(sql, ['p2'], (s) => running.push(s));
    expect(await nextState(running, 1)).toEqual({ data: [], isLoading: false });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(running).toHaveLength(1);
    expect(readsOf('p2')).toBe(1);
    expect(unwatched).toHaveLength(0);

    // A prefetch nobody takes is dropped after its hold, and no change makes it run again.
    db.prefetch!(sql, ['p3']);
    await until(() => unwatched.length === 1, 'the dropped prefetch');
    expect(readsOf('p3')).toBe(1);
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t3', 'C', 'p3']);
    await db.execute('INSERT INTO "Task"(id, title, projectId) VALUES (?, ?, ?)', ['t4', 'D', 'p1']);
    await stateWhere(states, frames, (state) => state.data.length === 3);
    expect(readsOf('p3')).toBe(1);
    // A watch after the drop asks anew.
    const late: WatchState<object>[] = [];
    const stopLate = db.watch(sql, ['p3'], (s) => late.push(s));
    expect((await nextState(late, 1)).data).toEqual([{ id: 't3', title: 'C' }]);
    expect(readsOf('p3')).toBe(2);
    stop();
    stopRunning();
    stopLate();
    await until(() => unwatched.length === 4, 'the three watches ended');
  });

  it('reports a failing query as an error state', async () => {
    const db = openDatabase('failing.db', appSchema, { transport: host });
    const states: WatchState<object>[] = [];
    const stop = db.watch('SELECT nope FROM "Task"', [], (s) => states.push(s));
    const state = await nextState(states, 1);
    expect(state.isLoading).toBe(false);
    expect(state.error?.message).toBe('store.sql: no such column: nope');
    stop();
  });
});
