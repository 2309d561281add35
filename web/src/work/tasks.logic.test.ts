import { afterEach, describe, expect, it } from 'vitest';
import {
  NO_FILTERS,
  deadlineDay,
  deadlineFromDay,
  filterTasks,
  formFromTask,
  formatAssigneeIds,
  importedTasks,
  instantFromLocalInput,
  isOverdue,
  localMidnight,
  parseAssigneeIds,
  parseImportedDeadline,
  presetReminder,
  reminderLabel,
  remindAtForLead,
  shiftedDeadline,
  toggleAll,
  allSelected,
  valuesFromForm,
  groupByStatus,
  columnCount,
  pendingOverrides,
  withStatusOverrides,
  type TaskFilters,
  type TaskRow,
} from './tasks.logic';

describe('assignee lists', () => {
  it.each<[string, string | null, string[]]>([
    ['a brace list of quoted ids', '{"u1","u2"}', ['u1', 'u2']],
    ['a brace list of bare ids with spaces', '{ u1 , u2 ,}', ['u1', 'u2']],
    ['a JSON array keeps its order', '["u2","u1"]', ['u2', 'u1']],
    ['a JSON array of numbers reads them as text, empty ones dropped', '[7, "", "u1"]', ['7', 'u1']],
    ['a bare id', 'u1', ['u1']],
    ['a bare id with spaces around it', '  u1 ', ['u1']],
    ['NULL', null, []],
    ['empty text', '', []],
    ['blank text', '   ', []],
    ['empty braces', '{}', []],
    ['empty brackets', '[]', []],
    ['invalid JSON', '["u1",', []],
    ['JSON that is not an array', '[1]x', []],
  ])('%s', (_case, text, expected) => {
    expect(parseAssigneeIds(text)).toEqual(expected);
  });

  it('writes a sorted JSON array without empty ids or duplicates, whatever form it was read from', () => {
    for (const stored of ['{"u1","u2"}', '["u2","u1"]', '{u2,u1,u2}']) {
      expect(formatAssigneeIds(parseAssigneeIds(stored))).toBe('["u1","u2"]');
    }
    expect(formatAssigneeIds(['b', '', 'a', 'B'])).toBe('["B","a","b"]');
    expect(formatAssigneeIds([])).toBe('[]');
    // What is written reads back as the same list.
    expect(parseAssigneeIds(formatAssigneeIds(['x', 'y']))).toEqual(['x', 'y']);
  });
});

function task(overrides: Partial<TaskRow>): TaskRow {
  return {
    id: 't',
    title: 'Задача',
    description: null,
    status: 'TODO',
    priority: 'MEDIUM',
    dueDate: null,
    projectId: null,
    assigneeIds: null,
    projectName: null,
    subCount: 0,
    subDone: 0,
    ...overrides,
  };
}

describe('filters', () => {
  // Local midnight of 2026-03-10 in whatever zone the tests run in.
  const today = localMidnight(new Date(2026, 2, 10, 15, 30));
  const justBefore = new Date(today.getTime() - 1).toISOString();
  const atMidnight = today.toISOString();

  it.each<[string, Partial<TaskRow>, boolean]>([
    ['a deadline one millisecond before local midnight, in review', { dueDate: justBefore, status: 'IN_REVIEW' }, true],
    ['the same task when done', { dueDate: justBefore, status: 'DONE' }, false],
    ['a deadline exactly at local midnight', { dueDate: atMidnight, status: 'TODO' }, false],
    ['no deadline', { dueDate: null }, false],
    ['an unknown status counts as not done', { dueDate: justBefore, status: 'BLOCKED' }, true],
    ['a deadline that does not read as an instant', { dueDate: 'скоро' }, false],
  ])('overdue: %s', (_case, overrides, expected) => {
    expect(isOverdue(task(overrides), today)).toBe(expected);
  });

  const tasks: TaskRow[] = [
    task({ id: 'a', title: 'Смета для Альфы', status: 'TODO', projectId: 'p1', assigneeIds: '["u1","u22"]' }),
    task({ id: 'b', title: 'Бриф', status: 'DONE', projectId: null, assigneeIds: '{"u2"}' }),
    task({ id: 'c', title: null, status: 'IN_PROGRESS', projectId: '', assigneeIds: null, dueDate: justBefore }),
    task({ id: 'd', title: 'СМЕТА итоговая', status: 'IN_REVIEW', projectId: 'p2', assigneeIds: 'u2' }),
  ];
  const shown = (filters: Partial<TaskFilters>, userId = 'u2') => filterTasks(tasks, { ...NO_FILTERS, ...filters }, userId, today).map((t) => t.id);

  it.each<[string, Partial<TaskFilters>, string, string[]]>([
    ['no filter keeps all, in the given order', {}, 'u2', ['a', 'b', 'c', 'd']],
    ['status', { status: 'DONE' }, 'u2', ['b']],
    ['project NONE takes NULL and empty project ids', { project: 'NONE' }, 'u2', ['b', 'c']],
    ['one project', { project: 'p2' }, 'u2', ['d']],
    ['search is trimmed and ignores case; no title never matches', { search: '  смета ' }, 'u2', ['a', 'd']],
    ['overdue only', { overdueOnly: true }, 'u2', ['c']],
    // The raw text is searched: "u2" is also inside "u22", whatever the list's format.
    ['mine is a substring of the raw assignee text', { mineOnly: true }, 'u2', ['a', 'b', 'd']],
    ['mine without a user keeps everything', { mineOnly: true }, '', ['a', 'b', 'c', 'd']],
    ['filters combine', { mineOnly: true, search: 'смета', project: 'p1' }, 'u2', ['a']],
  ])('%s', (_case, filters, userId, expected) => {
    expect(shown(filters, userId)).toEqual(expected);
  });

  it('groups shown tasks by status in list order, leaving unknown statuses out', () => {
    const groups = groupByStatus([task({ id: '1', status: 'DONE' }), task({ id: '2', status: 'WAITING' }), task({ id: '3', status: 'DONE' })]);
    expect(groups.get('DONE')?.map((t) => t.id)).toEqual(['1', '3']);
    expect([...groups.values()].flat().map((t) => t.id)).toEqual(['1', '3']);
  });

  it.each<[number, number | null, string, boolean]>([
    [4, 3, '4/3', true],
    [3, 3, '3/3', false],
    [4, null, '4', false],
  ])('a column with %i tasks and limit %s shows %s', (count, limit, text, over) => {
    expect(columnCount(count, limit)).toEqual({ text, over });
  });

  it('shows a status change before the query returns it: new status, first, newest change on top', () => {
    const rows = [task({ id: 'a', status: 'TODO' }), task({ id: 'b', status: 'TODO' }), task({ id: 'c', status: 'DONE' })];
    const overrides = new Map([['c', 'IN_REVIEW'], ['b', 'DONE']]);
    expect(withStatusOverrides(rows, overrides).map((t) => `${t.id}:${t.status}`)).toEqual(['b:DONE', 'c:IN_REVIEW', 'a:TODO']);
    expect(withStatusOverrides(rows, new Map())).toBe(rows);
    // A result that still has the old status keeps the change waiting; one that has it, or a task
    // that is gone, ends it.
    expect([...pendingOverrides(rows, overrides)]).toEqual([['c', 'IN_REVIEW'], ['b', 'DONE']]);
    const caughtUp = [task({ id: 'b', status: 'DONE' }), task({ id: 'a' })];
    expect([...pendingOverrides(caughtUp, overrides)]).toEqual([]);
  });

  it('select-all selects the shown tasks, and clears everything once all shown are selected', () => {
    const hiddenButSelected = new Set(['x']);
    expect(allSelected([], new Set())).toBe(false);
    expect([...toggleAll(['a', 'b'], hiddenButSelected)]).toEqual(['a', 'b']);
    expect([...toggleAll(['a', 'b'], new Set(['a', 'b', 'x']))]).toEqual([]);
  });
});

const ZONES: [string, number][] = [
  // [zone, minutes that 12:00 local on 2026-12-14 lies ahead of UTC]
  ['Etc/GMT+11', -660], // UTC−11
  ['Pacific/Pago_Pago', -660],
  ['America/Los_Angeles', -480],
  ['UTC', 0],
  ['Europe/Moscow', 180],
  ['Asia/Kolkata', 330],
  ['Asia/Kamchatka', 720],
  ['Etc/GMT-12', 720], // UTC+12
];

describe('deadlines as days', () => {
  const original = process.env.TZ;
  afterEach(() => {
    process.env.TZ = original;
  });

  it.each(ZONES)('the 14th picked in %s is stored at 12:00 local and read back as the 14th', (zone, offsetMinutes) => {
    process.env.TZ = zone;
    // The zone must really be in force, or this test would prove nothing.
    expect(0 - new Date(2026, 11, 14, 12).getTimezoneOffset()).toBe(offsetMinutes);
    const stored = deadlineFromDay('2026-12-14');
    expect(stored).toBe(new Date(Date.UTC(2026, 11, 14, 12) - offsetMinutes * 60_000).toISOString());
    expect(deadlineDay(stored)).toBe('2026-12-14');
    // And through the editor's form: fill, save, fill again.
    const form = formFromTask({ id: 't', title: 'x', description: null, status: 'TODO', priority: 'LOW', dueDate: null, projectId: null, estimateHours: null, assigneeIds: null });
    const saved = valuesFromForm({ ...form, due: '2026-12-14' });
    expect(formFromTask({ ...saved, id: 't' }).due).toBe('2026-12-14');
  });

  it.each(ZONES)('a shift preset in %s lands on the local day plus its days at noon', (zone) => {
    process.env.TZ = zone;
    const late = new Date(2026, 0, 31, 23, 50); // near the end of a local day and month
    const week = new Date(shiftedDeadline(7, late));
    expect([week.getFullYear(), week.getMonth(), week.getDate(), week.getHours(), week.getMinutes()]).toEqual([2026, 1, 7, 12, 0]);
    expect(deadlineDay(shiftedDeadline(0, late))).toBe('2026-01-31');
  });

  it.each(['', '2026-02-31', '14.12.2026', '2026-1-5'])('the picked day %j gives no deadline', (day) => {
    expect(deadlineFromDay(day)).toBeNull();
  });
});

describe('the editor form', () => {
  it('fills from the row and writes trimmed texts, NULL for empty fields and 0 for a non-number estimate', () => {
    const form = formFromTask({
      id: 't1',
      title: 'Бриф',
      description: null,
      status: 'IN_REVIEW',
      priority: 'HIGH',
      dueDate: null,
      projectId: null,
      estimateHours: 2.5,
      assigneeIds: '{"u2","u1"}',
    });
    expect(form).toEqual({ title: 'Бриф', description: '', status: 'IN_REVIEW', priority: 'HIGH', due: '', project: '__none__', estimate: '2.5', assignees: ['u2', 'u1'] });
    expect(valuesFromForm({ ...form, title: '  Бриф v2 ', description: '  ', estimate: 'abc' })).toEqual({
      title: 'Бриф v2',
      description: null,
      status: 'IN_REVIEW',
      priority: 'HIGH',
      dueDate: null,
      projectId: null,
      estimateHours: 0,
      assigneeIds: '["u1","u2"]',
    });
    expect(valuesFromForm({ ...form, estimate: '', project: 'p1' })).toMatchObject({ estimateHours: null, projectId: 'p1' });
  });
});

describe('reminders', () => {
  it.each<[string, number | null, string | null, string]>([
    ['a preset lead', 60, null, 'За 1 час'],
    ['the lead of zero', 0, null, 'Во время'],
    ['a lead that is not a preset', 30, null, 'за 30 мин'],
  ])('%s is labelled %s', (_case, leadMinutes, remindAt, label) => {
    expect(reminderLabel({ leadMinutes, remindAt })).toBe(label);
  });

  it('a fixed moment is labelled by its local day, month, hours and minutes', () => {
    const at = new Date(2026, 2, 5, 9, 7).toISOString();
    expect(reminderLabel({ leadMinutes: null, remindAt: at })).toBe('05.03 09:07');
    expect(instantFromLocalInput('2026-03-05T09:07')).toBe(at);
    expect(instantFromLocalInput('')).toBeNull();
  });

  it('a preset is lit only by a reminder with exactly its lead, and fires that long before the deadline', () => {
    const reminders = [{ id: 'r30', leadMinutes: 30 }, { id: 'r60', leadMinutes: 60 }];
    expect(presetReminder(reminders, 60)?.id).toBe('r60');
    expect(presetReminder(reminders, 5)).toBeUndefined();
    expect(remindAtForLead('2026-12-14T09:00:00.000Z', 60)).toBe('2026-12-14T08:00:00.000Z');
    expect(remindAtForLead('2026-12-14T09:00:00.000Z', 4320)).toBe('2026-12-11T09:00:00.000Z');
  });
});

describe('CSV import', () => {
  it('recognises codes in any case, skips blank titles, and falls back for labels and unknown texts', () => {
    const rows = importedTasks([
      { title: '  Бриф ', status: 'done', priority: 'high', dueDate: '', description: ' ' },
      { title: 'Смета', status: 'Готово', priority: 'Высокий', dueDate: '14.12.2026', description: 'для Альфы' },
      { title: '   ', status: 'DONE', priority: 'LOW', dueDate: '2026-12-14', description: '' },
      { title: 'Отчёт', status: ' in_progress ', priority: '', dueDate: '2026-12-14', description: '' },
      { title: 'Без полей' } as Record<string, string>,
    ]);
    expect(rows).toEqual([
      { title: 'Бриф', status: 'DONE', priority: 'HIGH', dueDate: null, description: null },
      { title: 'Смета', status: 'TODO', priority: 'MEDIUM', dueDate: null, description: 'для Альфы' },
      { title: 'Отчёт', status: 'IN_PROGRESS', priority: 'MEDIUM', dueDate: '2026-12-14T00:00:00.000Z', description: null },
      { title: 'Без полей', status: 'TODO', priority: 'MEDIUM', dueDate: null, description: null },
    ]);
  });

  const original = process.env.TZ;
  afterEach(() => {
    process.env.TZ = original;
  });

  it.each<[string, string, string | null]>([
    ['a bare date is midnight UTC', '2026-12-14', '2026-12-14T00:00:00.000Z'],
    ['a date-time with Z', '2026-12-14T10:30:00Z', '2026-12-14T10:30:00.000Z'],
    ['a date-time with an offset', '2026-12-14T10:30+03:00', '2026-12-14T07:30:00.000Z'],
    ['a date-time without offset is local (Moscow here)', '2026-12-14T10:30', '2026-12-14T07:30:00.000Z'],
    ['a space instead of T', '2026-12-14 10:30:15.5', '2026-12-14T07:30:15.500Z'],
    ['a day-first date', '14.12.2026', null],
    ['an impossible date', '2026-02-30', null],
    ['an impossible hour', '2026-12-14T25:00', null],
    ['text', 'завтра', null],
  ])('deadline cell: %s', (_case, cell, expected) => {
    process.env.TZ = 'Europe/Moscow';
    expect(parseImportedDeadline(cell)).toBe(expected);
  });
});
