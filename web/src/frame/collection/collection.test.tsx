// @vitest-environment jsdom
// The generic collection pieces: the bulk writes and the windowed list against the real native
// store (store-host), the rest in the test document.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { readPref } from '../../lib/prefs';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider } from '../../ui';
import {
  BoardCard,
  BoardColumns,
  ChoiceSelect,
  LayoutSwitch,
  SelectionBar,
  allSelected,
  bulkDelete,
  bulkUpdate,
  RowOffsets,
  pageWindow,
  pendingOverrides,
  rowEnds,
  useEditorForm,
  useLayoutPref,
  useSelection,
  useWindowedList,
  withOverrides,
  type BoardColumnDef,
  type OverrideRules,
} from '.';

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
});
afterEach(cleanup);

// ---- against the store ---------------------------------------------------------------------------

describe('bulk writes and the windowed list, on the real store', () => {
  let host: HostTransport;
  let db: Database;
  const transactions: string[][] = [];
  const reads: { sql: string; params: unknown[] }[] = [];

  beforeAll(async () => {
    host = startStoreHost();
    let open: string[] | null = null;
    const transport: DbTransport = {
      call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
        if (op === 'begin') open = [];
        if (op === 'txExecute' && 'sql' in args) open?.push(args.sql);
        if (op === 'commit' && open) {
          transactions.push(open);
          open = null;
        }
        if (op === 'getAll' && 'sql' in args) reads.push({ sql: args.sql, params: [...(args.params ?? [])] });
        return host.call(op, args);
      },
      onTablesChanged: (handler) => host.onTablesChanged(handler),
    };
    db = openDatabase('collection.db', appSchema, { transport });
    await db.writeTransaction(async (tx) => {
      for (let index = 0; index < 1000; index += 1) {
        const id = `t${String(index).padStart(4, '0')}`;
        await tx.execute('INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)', [id, `Задача ${id}`, 'TODO', 'MEDIUM', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z']);
      }
    });
  });
  afterAll(async () => {
    await host.close();
  });

  it('bulkUpdate and bulkDelete write one statement per batch, all in one transaction', async () => {
    const ids = Array.from({ length: 120 }, (_, index) => `t${String(index).padStart(4, '0')}`);
    transactions.length = 0;
    expect(await bulkUpdate(db, 'Task', { status: 'DONE', updatedAt: '2026-02-01T00:00:00.000Z' }, ids, 50)).toBe(120);
    expect(transactions).toHaveLength(1);
    expect(transactions[0].map((sql) => sql.split('?').length - 1)).toEqual([52, 52, 22]);
    expect(transactions[0][0]).toMatch(/^UPDATE "Task" SET "status" = \?, "updatedAt" = \? WHERE id IN \(/);
    expect((await db.getAll<{ n: number }>('SELECT COUNT(*) AS n FROM "Task" WHERE status = ?', ['DONE']))[0].n).toBe(120);

    transactions.length = 0;
    expect(await bulkDelete(db, 'Task', ids.slice(0, 30))).toBe(30);
    expect(transactions).toEqual([[expect.stringMatching(/^DELETE FROM "Task" WHERE id IN \((\?, ){29}\?\)$/)]]);
    expect((await db.getAll<{ n: number }>('SELECT COUNT(*) AS n FROM "Task"'))[0].n).toBe(970);
  });

  it('a table or column that is not a plain name is refused before anything is written', async () => {
    transactions.length = 0;
    await expect(bulkDelete(db, 'Task" WHERE 1=1; --', ['t0500'])).rejects.toThrow(/identifier/);
    await expect(bulkUpdate(db, 'Task', { 'status = 1, title': 'x' }, ['t0500'])).rejects.toThrow(/identifier/);
    expect(transactions).toHaveLength(0);
  });

  // Tasks by id in 30 px rows, 300 px in view, read 50 at a time.
  const taskWindow = (scroller: RefObject<HTMLDivElement | null>) => ({
    sql: 'SELECT id, title FROM "Task" ORDER BY id ASC',
    countSql: 'SELECT COUNT(*) AS n FROM "Task"',
    estimate: 30,
    scroller,
    initialHeight: 300,
    page: 50,
  });

  function WindowedTasks() {
    const scroller = useRef<HTMLDivElement>(null);
    const list = useWindowedList<{ id: string; title: string }>(taskWindow(scroller));
    const shown = [];
    for (let index = list.start; index < list.end; index += 1) shown.push(<div key={index} data-row>{list.rowAt(index)?.title ?? '…'}</div>);
    return (
      <div ref={scroller} style={{ height: 300, overflowY: 'auto' }}>
        <span data-testid="count">{list.count}</span>
        <div style={{ height: list.before }} />
        {shown}
        <div style={{ height: list.after }} />
      </div>
    );
  }

  function CountedTasks({ count }: { count: number | undefined }) {
    const scroller = useRef<HTMLDivElement>(null);
    const list = useWindowedList<{ id: string; title: string }>({
      sql: 'SELECT id, title FROM "Task" ORDER BY id ASC',
      countSql: 'SELECT COUNT(*) AS n FROM "Task"',
      counted: true,
      ...(count !== undefined ? { count } : {}),
      estimate: 30,
      scroller,
      initialHeight: 300,
      page: 50,
    });
    return (
      <div ref={scroller} style={{ height: 300, overflowY: 'auto' }}>
        <span data-testid="loading">{String(list.isLoading)}</span>
        {list.rowAt(0)?.title ?? '…'}
      </div>
    );
  }

  it('a windowed list counted by its caller asks the store for its rows and nothing else, loading until the count comes', async () => {
    reads.length = 0;
    const { rerender } = render(
      <DatabaseProvider database={db}>
        <CountedTasks count={undefined} />
      </DatabaseProvider>,
    );
    await screen.findByText('Задача t0030');
    expect(screen.getByTestId('loading').textContent).toBe('true');
    rerender(
      <DatabaseProvider database={db}>
        <CountedTasks count={970} />
      </DatabaseProvider>,
    );
    expect(screen.getByTestId('loading').textContent).toBe('false');
    expect(reads.map((read) => read.sql)).toEqual(['SELECT id, title FROM "Task" ORDER BY id ASC LIMIT ? OFFSET ?']);
  });

  it('the windowed list paints the rows in view first and draws the rows around them after that frame', async () => {
    const committed: number[] = [];
    function Recorded() {
      const scroller = useRef<HTMLDivElement>(null);
      const list = useWindowedList<{ id: string; title: string }>(taskWindow(scroller));
      let read = 0;
      for (let index = list.start; index < list.end; index += 1) if (list.rowAt(index)) read += 1;
      useLayoutEffect(() => {
        if (read > 0) committed.push(read);
      });
      return <div ref={scroller} />;
    }
    render(
      <DatabaseProvider database={db}>
        <Recorded />
      </DatabaseProvider>,
    );
    // 300 px of 30 px rows in view, 200 px more below once painted.
    await waitFor(() => expect(committed.at(-1)).toBe(17));
    expect(committed[0]).toBe(11);
  });

  it('a windowed list whose box gets its height after mounting draws the rows for that height from the first rows read', async () => {
    const committed: number[] = [];
    // The scroller reports the height its box has: 30 px (its own content) until the parent
    // sets one, as a layout effect of the parent does once it has measured the window.
    function Sized({ hint }: { hint: number }) {
      const scroller = useRef<HTMLDivElement>(null);
      const { initialHeight: _assumed, ...options } = taskWindow(scroller);
      const list = useWindowedList<{ id: string; title: string }>({ ...options, ...(hint > 0 ? { initialHeight: hint } : {}) });
      let read = 0;
      for (let index = list.start; index < list.end; index += 1) if (list.rowAt(index)) read += 1;
      useLayoutEffect(() => {
        if (read > 0) committed.push(read);
      });
      const measured = (element: HTMLDivElement | null) => {
        scroller.current = element;
        if (element) Object.defineProperty(element, 'clientHeight', { configurable: true, get: () => Number.parseFloat(element.style.height) || 30 });
      };
      return <div ref={measured} style={hint > 0 ? { height: hint } : undefined} />;
    }
    function Parent() {
      const [hint, setHint] = useState(0);
      useLayoutEffect(() => setHint(300), []);
      return <Sized hint={hint} />;
    }
    render(
      <DatabaseProvider database={db}>
        <Parent />
      </DatabaseProvider>,
    );
    await waitFor(() => expect(committed.at(-1)).toBe(17));
    // 300 px of 30 px rows at the first rows read, not the one row of its 30 px before.
    expect(committed[0]).toBe(11);
  });

  it('a list counted by its caller, its height known and its page already read, draws its rows in its first render', async () => {
    const committed: number[] = [];
    function FirstRows({ count, height }: { count: number; height: number }) {
      const scroller = useRef<HTMLDivElement>(null);
      const { initialHeight: _assumed, ...options } = taskWindow(scroller);
      const list = useWindowedList<{ id: string; title: string }>({ ...options, counted: true, count, ...(height > 0 ? { initialHeight: height } : {}) });
      let read = 0;
      for (let index = list.start; index < list.end; index += 1) if (list.rowAt(index)) read += 1;
      useLayoutEffect(() => void committed.push(read));
      return <div ref={scroller} />;
    }
    // The page the list asks first, started earlier (as the page's entry does at start).
    const page = ['SELECT id, title FROM "Task" ORDER BY id ASC LIMIT ? OFFSET ?', [50, 0]] as const;
    const started = () => {
      db.prefetch!(...page);
      return waitFor(() => expect(db.peek!(...page)).not.toBeNull());
    };
    await started();
    render(
      <DatabaseProvider database={db}>
        <FirstRows count={1000} height={300} />
      </DatabaseProvider>,
    );
    expect(committed[0]).toBe(11);
    cleanup();

    // Without a height the box is not bounded yet: nothing is placed until the count reaches
    // the state, so no render draws the whole count as in view.
    committed.length = 0;
    await started();
    render(
      <DatabaseProvider database={db}>
        <FirstRows count={1000} height={0} />
      </DatabaseProvider>,
    );
    expect(committed[0]).toBe(0);
    await waitFor(() => expect(committed.at(-1)).toBeGreaterThan(0));
    expect(Math.max(...committed)).toBeLessThan(50);
  });

  it('the windowed list counts in SQL and reads only the page in view', async () => {
    reads.length = 0;
    render(
      <DatabaseProvider database={db}>
        <WindowedTasks />
      </DatabaseProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('count').textContent).toBe('970'));
    // t0030 is the first row left after the delete above.
    await screen.findByText('Задача t0030');
    const drawn = document.querySelectorAll('[data-row]').length;
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(60);
    const rowReads = reads.filter((read) => read.sql.includes('ORDER BY id'));
    expect(rowReads.length).toBeGreaterThan(0);
    for (const read of rowReads) {
      expect(read.sql).toMatch(/LIMIT \? OFFSET \?$/);
      expect(read.params[0]).toBeLessThanOrEqual(100);
    }
  });
});

// ---- pure rules ----------------------------------------------------------------------------------

interface Item {
  id: string;
  status: string;
}
const statusRules: OverrideRules<Item, string> = {
  apply: (row, status) => ({ ...row, status }),
  settled: (row, status) => row.status === status,
  moveToTop: true,
};

describe('optimistic overrides', () => {
  const rows: Item[] = [
    { id: 'a', status: 'TODO' },
    { id: 'b', status: 'TODO' },
    { id: 'c', status: 'TODO' },
  ];

  it('show the pending change at once, newest first, as the query will order it', () => {
    const overrides = new Map([
      ['c', 'DONE'],
      ['b', 'IN_PROGRESS'],
    ]);
    expect(withOverrides(rows, overrides, statusRules)).toEqual([
      { id: 'b', status: 'IN_PROGRESS' },
      { id: 'c', status: 'DONE' },
      { id: 'a', status: 'TODO' },
    ]);
    expect(withOverrides(rows, overrides, { ...statusRules, moveToTop: false }).map((row) => row.id)).toEqual(['a', 'b', 'c']);
  });

  it('end once the query shows the change, or when the row is gone', () => {
    const overrides = new Map([
      ['a', 'DONE'],
      ['b', 'DONE'],
      ['gone', 'DONE'],
    ]);
    const back = [{ id: 'a', status: 'DONE' }, rows[1], rows[2]];
    expect([...pendingOverrides(back, overrides, statusRules.settled)]).toEqual([['b', 'DONE']]);
    const same = new Map([['b', 'DONE']]);
    expect(pendingOverrides(back, same, statusRules.settled)).toBe(same);
  });
});

describe('RowOffsets', () => {
  it('keeps the same ends as a full recount through measurements, reorders and a shorter list', () => {
    let seed = 11;
    const random = (below: number) => (seed = (seed * 69069 + 1) >>> 0) % below;
    const known = new Map<string, number>();
    const offsets = new RowOffsets();
    let keys = Array.from({ length: 500 }, (_, index) => `k${index}`);
    offsets.reset(keys.length, (index) => keys[index], 40);
    for (let round = 0; round < 200; round += 1) {
      if (round % 50 === 49) {
        // New order and fewer rows: heights follow their keys.
        keys = keys.filter(() => random(5) > 0).reverse();
        offsets.reset(keys.length, (index) => keys[index], 40);
      }
      for (let n = random(6); n > 0; n -= 1) {
        const key = `k${random(500)}`;
        const height = 20 + random(200);
        known.set(key, height);
        offsets.set(key, height);
      }
      expect([...offsets.current()]).toEqual([...rowEnds(keys.length, (index) => keys[index], known, 40)]);
    }
  });

  it('tells whether a measurement changed anything', () => {
    const offsets = new RowOffsets();
    offsets.reset(2, (index) => ['a', 'b'][index], 50);
    expect(offsets.set('a', 30)).toBe(true);
    expect(offsets.set('a', 30)).toBe(false);
    expect([...offsets.current()]).toEqual([30, 80]);
  });
});

describe('pageWindow', () => {
  it.each([
    [0, 10, 100, { offset: 0, limit: 100 }],
    [95, 130, 100, { offset: 0, limit: 200 }],
    [250, 260, 100, { offset: 200, limit: 100 }],
    [0, 0, 50, { offset: 0, limit: 50 }],
  ])('range [%i, %i) by pages of %i reads %j', (start, end, page, expected) => {
    expect(pageWindow(start, end, page)).toEqual(expected);
  });
});

// ---- components in the test document ---------------------------------------------------------

interface Card {
  id: string;
  title: string;
  stage: string;
}
const STAGES: BoardColumnDef[] = [
  { key: 'new', label: 'Новые', color: '#94a3b8' },
  { key: 'work', label: 'В работе', limit: 1 },
  { key: 'old', label: 'Архив', hidden: true },
];
const CARDS: Card[] = [
  { id: '1', title: 'Первая', stage: 'new' },
  { id: '2', title: 'Вторая', stage: 'work' },
  { id: '3', title: 'Третья', stage: 'work' },
  { id: '4', title: 'Скрытая', stage: 'old' },
];

function dataTransfer() {
  const data = new Map<string, string>();
  return { setData: (type: string, value: string) => void data.set(type, value), getData: (type: string) => data.get(type) ?? '', effectAllowed: '', dropEffect: '' };
}

describe('BoardColumns', () => {
  const stageOf = (card: Card) => card.stage;
  const idOf = (card: Card) => card.id;
  function renderBoard(drops: [string, string][]) {
    render(
      <TooltipProvider>
        <BoardColumns
          columns={STAGES}
          rows={CARDS}
          rowKey={idOf}
          columnOf={stageOf}
          renderCard={(card) => <BoardCard title={card.title} actions={<button type="button">x</button>} />}
          onDrop={(key, column) => drops.push([key, column])}
        />
      </TooltipProvider>,
    );
  }

  it('draws the shown columns with their counts, the limit exceeded in amber, hidden ones not at all', () => {
    renderBoard([]);
    const regions = screen.getAllByRole('region').map((region) => region.getAttribute('aria-label'));
    expect(regions).toEqual(['Новые', 'В работе']);
    const count = within(screen.getByRole('region', { name: 'В работе' })).getByText('2/1');
    expect(count.dataset.over).toBe('true');
    expect(screen.queryByText('Скрытая')).toBeNull();
  });

  it('a card dropped on a column reports its key and the column, from the drag data or the remembered card', () => {
    const drops: [string, string][] = [];
    renderBoard(drops);
    const card = (title: string) => screen.getByText(title);
    const transfer = dataTransfer();
    fireEvent.dragStart(card('Первая'), { dataTransfer: transfer });
    expect(card('Первая').closest('[data-board-card]')?.className).toContain('opacity-50');
    fireEvent.dragOver(screen.getByRole('region', { name: 'В работе' }), { dataTransfer: transfer });
    expect(screen.getByRole('region', { name: 'В работе' }).className).toContain('ring-primary');
    fireEvent.drop(screen.getByRole('region', { name: 'В работе' }), { dataTransfer: transfer });
    fireEvent.dragStart(card('Вторая'), { dataTransfer: dataTransfer() });
    fireEvent.drop(screen.getByRole('region', { name: 'Новые' }), { dataTransfer: dataTransfer() });
    expect(drops).toEqual([
      ['1', 'work'],
      ['2', 'new'],
    ]);
    expect(card('Первая').closest('[data-board-card]')?.className).not.toContain('opacity-50');
  });

  it('a board wider than its box shows an arrow towards the hidden columns, which scrolls there', () => {
    renderBoard([]);
    const strip = document.querySelector('[data-slot="board-strip"]') as HTMLElement;
    expect(screen.queryByRole('button', { name: /Прокрутить/ })).toBeNull();
    // The test document has no layout: give the strip the sizes of a board cut off at the right.
    Object.defineProperty(strip, 'clientWidth', { value: 600 });
    Object.defineProperty(strip, 'scrollWidth', { value: 1200 });
    fireEvent.scroll(strip);
    expect(screen.queryByRole('button', { name: 'Прокрутить влево' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Прокрутить вправо' }));
    expect(strip.scrollLeft).toBeGreaterThan(0);
    fireEvent.scroll(strip);
    expect(screen.getByRole('button', { name: 'Прокрутить влево' })).toBeTruthy();
  });
});

function SelectionHarness({ visible }: { visible: string[] }) {
  const selection = useSelection();
  return (
    <>
      <SelectionBar
        count={selection.selected.size}
        checked={allSelected(visible, selection.selected)}
        onToggleAll={() => selection.toggleAll(visible)}
        onClear={selection.clear}
        selectAllLabel="Выбрать все записи"
      >
        <span>действия</span>
      </SelectionBar>
      {['a', 'b', 'c'].map((id) => (
        <button key={id} type="button" onClick={() => selection.toggle(id)}>{`строка ${id}`}</button>
      ))}
    </>
  );
}

describe('selection', () => {
  it('select-all takes the shown rows, the count and actions show while something is selected, "Снять" clears', () => {
    const { rerender } = render(<SelectionHarness visible={['a', 'b']} />);
    expect(screen.getByText('Выбрать все')).toBeTruthy();
    expect(screen.queryByText('действия')).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Выбрать все записи' }));
    expect(screen.getByText('Выбрано: 2')).toBeTruthy();
    expect(screen.getByText('действия')).toBeTruthy();
    // Narrowing what is shown keeps the selection; a third row adds to it.
    rerender(<SelectionHarness visible={['a']} />);
    fireEvent.click(screen.getByRole('button', { name: 'строка c' }));
    expect(screen.getByText('Выбрано: 3')).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Выбрать все записи' }).getAttribute('data-state')).toBe('checked');
    fireEvent.click(screen.getByRole('button', { name: 'Снять' }));
    expect(screen.getByText('Выбрать все')).toBeTruthy();
  });
});

describe('the layout switch', () => {
  function Harness({ prefKey }: { prefKey: string }) {
    const [layout, setLayout] = useLayoutPref(prefKey);
    return <LayoutSwitch value={layout} onChange={setLayout} />;
  }

  it('starts from the stored layout of its own key, falls back to the list, and writes a choice at once', () => {
    localStorage.setItem('velmora.test.a', 'board');
    localStorage.setItem('velmora.test.b', 'grid');
    render(
      <>
        <div data-testid="a">
          <Harness prefKey="velmora.test.a" />
        </div>
        <div data-testid="b">
          <Harness prefKey="velmora.test.b" />
        </div>
      </>,
    );
    const pressed = (box: string) => within(screen.getByTestId(box)).getByRole('button', { pressed: true }).getAttribute('aria-label');
    expect(pressed('a')).toBe('Доска');
    expect(pressed('b')).toBe('Список');
    fireEvent.click(within(screen.getByTestId('b')).getByRole('button', { name: 'Доска' }));
    expect(pressed('b')).toBe('Доска');
    expect(readPref('velmora.test.b')).toBe('board');
    expect(readPref('velmora.test.a')).toBe('board');
  });
});

describe('useEditorForm', () => {
  interface Row {
    title: string;
    note: string;
  }
  let setRow: (row: Row | undefined) => void = () => {};
  let setOpen: (open: boolean) => void = () => {};
  function Editor() {
    const [row, changeRow] = useState<Row | undefined>(undefined);
    const [open, changeOpen] = useState(true);
    setRow = changeRow;
    setOpen = changeOpen;
    const { form, change } = useEditorForm(open, row, (from: Row) => ({ ...from }));
    if (!form) return <span>пусто</span>;
    return <input aria-label="title" value={form.title} onChange={(event) => change('title', event.target.value)} />;
  }

  it('fills from the row when it arrives, keeps the edits when a synced row arrives, refills after reopening', () => {
    render(<Editor />);
    expect(screen.getByText('пусто')).toBeTruthy();
    act(() => setRow({ title: 'Первое', note: '' }));
    const field = () => screen.getByRole('textbox', { name: 'title' }) as HTMLInputElement;
    expect(field().value).toBe('Первое');
    fireEvent.change(field(), { target: { value: 'Моя правка' } });
    act(() => setRow({ title: 'С сервера', note: 'x' }));
    expect(field().value).toBe('Моя правка');
    act(() => setOpen(false));
    expect(screen.getByText('пусто')).toBeTruthy();
    act(() => setOpen(true));
    expect(field().value).toBe('С сервера');
  });
});

describe('ChoiceSelect', () => {
  beforeAll(() => {
    // Radix asks for these; the test document has no layout engine.
    Element.prototype.scrollIntoView ??= () => {};
    Element.prototype.hasPointerCapture ??= () => false;
    Element.prototype.releasePointerCapture ??= () => {};
  });
  const CHOICES = [
    { value: 'LOW', label: 'Низкий' },
    { value: 'HIGH', label: 'Высокий' },
  ];
  async function choose(trigger: HTMLElement, option: string) {
    fireEvent.keyDown(trigger, { key: 'Enter' });
    fireEvent.keyDown(await screen.findByRole('option', { name: option }), { key: 'Enter' });
  }

  it('shows a stored code it does not know as itself, and gives null for the none entry', async () => {
    const changes: (string | null)[] = [];
    function Harness({ initial }: { initial: string | null }) {
      const [value, setValue] = useState(initial);
      return (
        <ChoiceSelect
          aria-label="Приоритет"
          value={value}
          choices={CHOICES}
          noneLabel="—"
          onChange={(next) => {
            changes.push(next);
            setValue(next);
          }}
        />
      );
    }
    render(<Harness initial="CRITICAL" />);
    const trigger = screen.getByRole('combobox', { name: 'Приоритет' });
    expect(trigger.textContent).toContain('CRITICAL');
    await choose(trigger, 'Высокий');
    await choose(trigger, '—');
    expect(changes).toEqual(['HIGH', null]);
    expect(trigger.textContent).toContain('—');
  });
});
