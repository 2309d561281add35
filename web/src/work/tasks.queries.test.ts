// The tasks list's windowed SQL against the real native store (store-host): the filters in SQL
// pass exactly the tasks the in-memory filter passes, and a window is the slice of the full list
// at the same moment, through inserts, deletes and reorders.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { openDatabase, type Database } from '../store/database';
import { appSchema } from '../store/databaseSchema';
import { ALL, NO_FILTERS, NO_PROJECT, filterTasks, taskCondition, type TaskFilters, type TaskRow } from './tasks.logic';
import { TOP_LEVEL_TASKS_SQL, readTaskRow, taskCountSql, taskListSql, taskPageSql, taskPosition } from './tasks.queries';

let host: HostTransport;
let db: Database;

const today = new Date(2026, 5, 15);
const STATUSES = ['TODO', 'IN_PROGRESS', 'IN_REVIEW', 'DONE', null];
const TITLES = ['Позвонить Ивану', 'ИВАН: договор', 'иван — встреча', 'Отчёт за квартал', 'Отчет 100%', 'report_final', 'Report final', null];

beforeAll(async () => {
  host = startStoreHost();
  db = openDatabase('tasks-queries.db', appSchema, { transport: host });
  await db.writeTransaction(async (tx) => {
    for (let i = 0; i < 60; i++) {
      const due = i % 5 === 0 ? null : i % 5 === 1 ? '' : new Date(2026, 5, 10 + (i % 9), 12).toISOString();
      await tx.execute(
        'INSERT INTO "Task"(id, title, status, priority, projectId, dueDate, assigneeIds, parentId, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
        [
          `t${String(i).padStart(2, '0')}`,
          TITLES[i % TITLES.length],
          STATUSES[i % STATUSES.length],
          'MEDIUM',
          i % 4 === 0 ? null : i % 4 === 1 ? '' : `p${i % 3}`,
          due,
          i % 3 === 0 ? '["me","u2"]' : i % 3 === 1 ? null : '["u3"]',
          null,
          '2026-01-01T00:00:00.000Z',
          // Ties on purpose: the id decides between equal instants.
          i % 7 === 0 ? null : new Date(Date.UTC(2026, 0, 1) + (i % 20) * 1000).toISOString(),
        ],
      );
    }
    // Subtasks: counted on their parent, never listed.
    for (let i = 0; i < 9; i++) {
      await tx.execute('INSERT INTO "Task"(id, title, status, parentId, updatedAt) VALUES (?, ?, ?, ?, ?)', [
        `s${i}`,
        'Иван подзадача',
        i % 3 === 0 ? 'DONE' : 'TODO',
        `t0${i % 3}`,
        '2027-01-01T00:00:00.000Z',
      ]);
    }
  });
});

afterAll(async () => {
  await host.close();
});

/** The list as the board read it before: every top-level task, filtered in memory. */
async function inMemory(filters: TaskFilters, userId: string): Promise<TaskRow[]> {
  const rows = await db.getAll<TaskRow>(TOP_LEVEL_TASKS_SQL);
  return filterTasks(rows, filters, userId, today);
}

const ids = (rows: readonly { id: string }[]) => rows.map((row) => row.id).sort();

describe('the tasks list in SQL', () => {
  it('passes the same tasks as the in-memory filter, for each filter and their combinations', async () => {
    const cases: [string, Partial<TaskFilters>, string][] = [
      ['no filter', {}, 'me'],
      ['a status', { status: 'IN_REVIEW' }, 'me'],
      ['an unknown status', { status: 'ARCHIVED' }, 'me'],
      ['one project', { project: 'p1' }, 'me'],
      ['no project (NULL or empty)', { project: NO_PROJECT }, 'me'],
      ['Cyrillic search, lower case', { search: 'иван' }, 'me'],
      ['Cyrillic search, upper case, padded', { search: '  ИВАН ' }, 'me'],
      ['ё is not е', { search: 'отчёт' }, 'me'],
      ['% is a character, not a wildcard', { search: '100%' }, 'me'],
      ['_ is a character, not a wildcard', { search: 't_f' }, 'me'],
      ['Latin search folds case', { search: 'REPORT' }, 'me'],
      ['overdue', { overdueOnly: true }, 'me'],
      ['mine', { mineOnly: true }, 'me'],
      ['mine without a user matches every task, as in memory', { mineOnly: true }, ''],
      ['status, search and overdue together', { status: 'IN_REVIEW', project: ALL, search: 'иван', overdueOnly: true }, 'me'],
      ['project, search and mine together', { project: 'p0', search: 'ИВАН', mineOnly: true }, 'me'],
    ];
    for (const [name, change, userId] of cases) {
      const filters = { ...NO_FILTERS, ...change };
      const expected = await inMemory(filters, userId);
      const where = taskCondition(filters, userId, today);
      const listed = await db.getAll<TaskRow>(taskListSql(where), where.params);
      const counted = await db.getAll<{ n: number }>(taskCountSql(where), where.params);
      if (!name.startsWith('an unknown')) expect(expected.length, `${name}: the fixture leaves some tasks`).toBeGreaterThan(0);
      if (!/^(no filter|mine without)/.test(name)) expect(expected.length, `${name}: the fixture filters something out`).toBeLessThan(60);
      expect(ids(listed), name).toEqual(ids(expected));
      expect(counted[0].n, name).toBe(expected.length);
    }
  });

  it('reads the same row as the full query, subtask counts and project name included', async () => {
    const full = await db.getAll<TaskRow>(TOP_LEVEL_TASKS_SQL);
    for (const id of ['t00', 't01', 't02', 't05']) {
      expect(await readTaskRow(db, id)).toEqual(full.find((row) => row.id === id));
    }
    expect((await readTaskRow(db, 't00'))?.subCount).toBe(3);
    expect((await readTaskRow(db, 't00'))?.subDone).toBe(3);
    expect(await readTaskRow(db, 's0')).toMatchObject({ id: 's0' }); // a drop may name any task
  });

  it('a window is the slice of the whole list, through inserts, deletes and reorders; a position finds the row', async () => {
    const filters = { ...NO_FILTERS, search: 'а' };
    const where = taskCondition(filters, 'me', today);
    const check = async (step: string) => {
      const whole = await db.getAll<TaskRow>(taskListSql(where), where.params);
      for (const [offset, limit] of [
        [0, 7],
        [7, 7],
        [14, 100],
        [whole.length - 1, 5],
      ]) {
        const window = await db.getAll<TaskRow>(taskPageSql(where), [...where.params, limit, offset]);
        expect(window, `${step}: ${offset}+${limit}`).toEqual(whole.slice(offset, offset + limit));
      }
      // A board column's windows, the subtask counts of t00–t02 among them.
      const column = taskCondition(filters, 'me', today, 'DONE');
      const cards = await db.getAll<TaskRow>(taskListSql(column), column.params);
      for (const offset of [0, 2, cards.length - 1]) {
        expect(await db.getAll<TaskRow>(taskPageSql(column), [...column.params, 3, offset]), `${step}: column at ${offset}`).toEqual(cards.slice(offset, offset + 3));
      }
      for (const index of [0, 3, whole.length - 1]) {
        expect(await taskPosition(db, whole[index].id, where), `${step}: position ${index}`).toBe(index);
      }
      return whole;
    };
    const before = await check('as seeded');
    await db.execute('INSERT INTO "Task"(id, title, status, updatedAt) VALUES (?, ?, ?, ?)', ['n1', 'Новая задача', 'TODO', '2026-01-01T00:00:05.000Z']);
    expect((await check('after an insert among equal instants')).length).toBe(before.length + 1);
    await db.execute('DELETE FROM "Task" WHERE id IN (?, ?)', [before[0].id, before[5].id]);
    await check('after deletes');
    await db.execute('UPDATE "Task" SET updatedAt = ? WHERE id = ?', ['2027-06-01T00:00:00.000Z', before.at(-1)!.id]);
    const reordered = await check('after the last row moved to the top');
    expect(reordered[0].id).toBe(before.at(-1)!.id);
    expect(await taskPosition(db, 's0', where)).toBeNull(); // a subtask is not in the list
  });
});
