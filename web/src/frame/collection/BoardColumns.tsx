import { ChevronLeftIcon, ChevronRightIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentProps, type DragEvent, type ReactNode } from 'react';
import { Tooltip, cx } from '../../ui';
import type { SqlValue } from '../../store/database';
import { columnCount, groupRows, type BoardColumnDef } from './board.logic';
import { DEFAULT_OVERSCAN, usePaintedOnce, useVirtualRows } from './virtualRows';
import { useWindowedRows } from './windowedRows';

/** The SQL of one column's cards when each column reads its own (see `windowed`). */
export interface BoardColumnSource {
  /** A SELECT with a unique ORDER BY and without LIMIT. */
  sql: string;
  /** The same a page at a time, its last two parameters LIMIT and OFFSET (see `useWindowedRows`). */
  pageSql?: string;
  /** The COUNT(*) of the same rows, as a column named `n`. */
  countSql: string;
  params: readonly SqlValue[];
  /**
   * Whether the caller counts the column's cards itself (one grouped count for the whole board
   * instead of a count per column), and the count (undefined while it loads).
   */
  counted?: boolean;
  count?: number;
}

/** A card moved by a write the column queries have not read back yet. */
export interface BoardMove<R, K extends string = string> {
  /** The row as it was before the move (its column is where it leaves). */
  row: R;
  /** The row as it will read after the move (drawn first in its new column). */
  moved: R;
  to: K;
}

export interface WindowedBoard<R, K extends string> {
  /** Each column's SQL: the column counts its cards and reads only those in and near view. */
  source: (column: K) => BoardColumnSource;
  /** Moves written but not read back, by row key, oldest first: shown at once, counted too. */
  moves?: ReadonlyMap<string, BoardMove<R, K>>;
  /** The moves a column has read back in their new column (the caller ends them). */
  onSettled?: (keys: readonly string[]) => void;
  /** Rows read per page (default 50). */
  page?: number;
}

export interface BoardColumnsProps<R, K extends string> {
  /** Every column in display order; hidden ones are not drawn. */
  columns: readonly BoardColumnDef<K>[];
  /** The rows to place, in the order each column lists them (ignored when `windowed`). */
  rows: readonly R[];
  /** Instead of `rows`: each column reads its own cards from SQL, a window at a time. */
  windowed?: WindowedBoard<R, K>;
  rowKey: (row: R) => string;
  /** The key of the column a row belongs to; a row whose key names no column is not drawn. */
  columnOf: (row: R) => string | null | undefined;
  /** One card; keep it memoised, a column of thousands draws cards as it scrolls. */
  renderCard: (row: R) => ReactNode;
  /**
   * A card dropped on a column: the dragged row's key (from the drag data, else the card the
   * board saw start dragging) and the column's key. Also called for the card's own column;
   * the caller decides that such a move changes nothing. `row` is the card as drawn when its
   * drag started, when the dropped key is that card's (a windowed board has no list to look in).
   */
  onDrop: (rowKey: string, column: K, row?: R) => void;
  /** Extra header content of a column (a sum), given the column's rows. */
  columnExtra?: (column: BoardColumnDef<K>, rows: readonly R[]) => ReactNode;
  /** Height of a card not measured yet, in pixels. */
  cardEstimate?: number;
  /** The height the board will have, known before it is drawn (0 when not known). */
  heightHint?: number;
  /** data-slot names of the board and its columns, for tests and scripts that look for them. */
  slots?: { board?: string; column?: string };
  /** The width of every column (a Tailwind class). */
  columnWidth?: string;
}

const HEADER_HEIGHT = 40;

/**
 * A board: one column per shown key, each scrolling on its own and drawing only the cards in
 * view; cards are dragged between columns. The columns keep a fixed width and the board scrolls
 * sideways, with a scroll bar that stays visible and arrows at the edge that has more columns.
 */
export function BoardColumns<R, K extends string>({
  columns,
  rows,
  rowKey,
  columnOf,
  renderCard,
  onDrop,
  columnExtra,
  cardEstimate = 150,
  heightHint = 0,
  slots,
  columnWidth = 'w-72',
  windowed,
}: BoardColumnsProps<R, K>) {
  const shown = useMemo(() => columns.filter((column) => !column.hidden), [columns]);
  const groups = useMemo(
    () =>
      groupRows(
        windowed ? [] : rows,
        columns.map((column) => column.key),
        columnOf,
      ),
    [windowed, rows, columns, columnOf],
  );
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<K | null>(null);
  const draggedRef = useRef<{ key: string; row: R } | null>(null);

  const drag = useMemo(
    () => ({
      start(key: string, row: R) {
        draggedRef.current = { key, row };
        setDragged(key);
      },
      end() {
        draggedRef.current = null;
        setDragged(null);
        setTarget(null);
      },
      over: (key: K) => setTarget((current) => (current === key ? current : key)),
      leave: (key: K) => setTarget((current) => (current === key ? null : current)),
    }),
    [],
  );
  const drop = useCallback(
    (dataKey: string, column: K) => {
      const seen = draggedRef.current;
      const key = dataKey || seen?.key;
      drag.end();
      if (key) onDrop(key, column, seen?.key === key ? seen.row : undefined);
    },
    [drag, onDrop],
  );

  const strip = useRef<HTMLDivElement>(null);
  const edges = useSideEdges(strip, shown.length);

  return (
    <div data-slot={slots?.board ?? 'board'} className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={strip}
        data-slot="board-strip"
        className={cx(
          'flex min-h-0 flex-1 gap-3 overflow-x-auto pb-2',
          // WebKit draws overlay scroll bars that show only while scrolling; a styled bar stays
          // visible, so a board wider than the window says so.
          '[&::-webkit-scrollbar]:h-2.5 [&::-webkit-scrollbar-track]:rounded-full [&::-webkit-scrollbar-track]:bg-muted',
          '[&::-webkit-scrollbar-thumb]:rounded-full [&::-webkit-scrollbar-thumb]:bg-muted-foreground/40 hover:[&::-webkit-scrollbar-thumb]:bg-muted-foreground/60',
        )}
      >
        {shown.map((column) =>
          windowed ? (
            <WindowedBoardColumn
              key={column.key}
              column={column}
              windowed={windowed}
              rowKey={rowKey}
              columnOf={columnOf}
              renderCard={renderCard}
              columnExtra={columnExtra}
              dragged={dragged}
              isTarget={target === column.key}
              drag={drag}
              onDrop={drop}
              cardEstimate={cardEstimate}
              heightHint={heightHint}
              slot={slots?.column ?? 'board-column'}
              width={columnWidth}
            />
          ) : (
          <BoardColumn
            key={column.key}
            column={column}
            rows={groups.get(column.key) ?? []}
            rowKey={rowKey}
            renderCard={renderCard}
            columnExtra={columnExtra}
            dragged={dragged}
            isTarget={target === column.key}
            drag={drag}
            onDrop={drop}
            cardEstimate={cardEstimate}
            heightHint={heightHint}
            slot={slots?.column ?? 'board-column'}
            width={columnWidth}
          />
          ),
        )}
      </div>
      {edges.left ? <EdgeButton side="left" onClick={() => edges.scroll(-1)} /> : null}
      {edges.right ? <EdgeButton side="right" onClick={() => edges.scroll(1)} /> : null}
    </div>
  );
}

/** Whether the strip has more to the left or right, followed as it scrolls and resizes. */
function useSideEdges(strip: React.RefObject<HTMLDivElement | null>, columns: number) {
  const [edges, setEdges] = useState({ left: false, right: false });
  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    const read = () => {
      const left = element.scrollLeft > 1;
      const right = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
      setEdges((current) => (current.left === left && current.right === right ? current : { left, right }));
    };
    read();
    element.addEventListener('scroll', read, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    observer?.observe(element);
    window.addEventListener('resize', read);
    return () => {
      element.removeEventListener('scroll', read);
      observer?.disconnect();
      window.removeEventListener('resize', read);
    };
  }, [strip, columns]);
  const scroll = (direction: 1 | -1) => {
    const element = strip.current;
    if (!element) return;
    const column = element.firstElementChild as HTMLElement | null;
    const step = column ? column.offsetWidth + 12 : element.clientWidth * 0.8;
    if (typeof element.scrollBy === 'function') element.scrollBy({ left: direction * step, behavior: 'smooth' });
    else element.scrollLeft += direction * step;
  };
  return { ...edges, scroll };
}

function EdgeButton({ side, onClick }: { side: 'left' | 'right'; onClick: () => void }) {
  const Icon = side === 'left' ? ChevronLeftIcon : ChevronRightIcon;
  const label = side === 'left' ? 'Прокрутить влево' : 'Прокрутить вправо';
  return (
    <div
      className={cx(
        'pointer-events-none absolute inset-y-0 bottom-3 flex w-10 items-center',
        side === 'left' ? 'left-0 justify-start bg-gradient-to-r' : 'right-0 justify-end bg-gradient-to-l',
        'from-background/90 to-transparent',
      )}
    >
      <button
        type="button"
        data-slot="board-edge"
        aria-label={label}
        title={label}
        onClick={onClick}
        className="pointer-events-auto flex size-8 items-center justify-center rounded-full border bg-popover text-foreground shadow-md hover:bg-accent"
      >
        <Icon className="size-4" />
      </button>
    </div>
  );
}

interface DragHandlers<R, K> {
  start(key: string, row: R): void;
  end(): void;
  over(column: K): void;
  leave(column: K): void;
}

interface ColumnShared<R, K extends string> {
  column: BoardColumnDef<K>;
  rowKey: (row: R) => string;
  renderCard: (row: R) => ReactNode;
  columnExtra?: (column: BoardColumnDef<K>, rows: readonly R[]) => ReactNode;
  dragged: string | null;
  isTarget: boolean;
  drag: DragHandlers<R, K>;
  onDrop: (dataKey: string, column: K) => void;
  cardEstimate: number;
  heightHint: number;
  slot: string;
  width: string;
}

interface BoardColumnProps<R, K extends string> extends ColumnShared<R, K> {
  rows: readonly R[];
}

function BoardColumn<R, K extends string>(props: BoardColumnProps<R, K>) {
  const { rows, rowKey, cardEstimate, heightHint } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((index: number) => rowKey(rows[index]), [rows, rowKey]);
  const cards = useVirtualRows({
    count: rows.length,
    keyOf,
    estimate: cardEstimate,
    scroller,
    ...(heightHint > HEADER_HEIGHT ? { initialHeight: heightHint - HEADER_HEIGHT } : {}),
  });
  return (
    <ColumnFrame {...props} count={rows.length} rows={rows} scroller={scroller} before={cards.before} after={cards.after}>
      {rows.slice(cards.start, cards.end).map((row) => {
        const key = rowKey(row);
        return <DraggableCard key={key} props={props} row={row} rowKey={key} measure={cards.measure(key)} />;
      })}
    </ColumnFrame>
  );
}

interface WindowedBoardColumnProps<R, K extends string> extends ColumnShared<R, K> {
  windowed: WindowedBoard<R, K>;
  columnOf: (row: R) => string | null | undefined;
}

const NO_MOVES = new Map<string, never>();
// Measured heights are kept by position: a card not read yet has no key to keep them by.
const byPosition = (index: number) => String(index);

/**
 * A column that counts and reads its own cards in SQL, a window at a time. Moves not read back
 * yet are drawn first in their new column and left out of the old one, and counted so; each ends
 * once the new column has read the row back (a moment after its write).
 */
function WindowedBoardColumn<R, K extends string>(props: WindowedBoardColumnProps<R, K>) {
  const { column, windowed, rowKey, columnOf, cardEstimate, heightHint } = props;
  const moves = windowed.moves ?? NO_MOVES;
  const arriving: R[] = [];
  const leaving = new Set<string>();
  for (const [key, move] of moves) {
    if (move.to === column.key) arriving.unshift(move.moved);
    else leaving.add(key);
  }
  const leavingHere = [...moves.values()].filter((move) => move.to !== column.key && columnOf(move.row) === column.key).length;

  const scroller = useRef<HTMLDivElement>(null);
  const source = windowed.source(column.key);
  const [lengthRead, setLength] = useState<number | null>(null);
  // Until the count reaches the state (an effect, after the render that read it), a count the
  // caller has already places the first cards, once the column's height is known: before that
  // its box is not bounded, and every card would count as in view.
  const length = lengthRead ?? (source.counted && source.count !== undefined && heightHint > HEADER_HEIGHT ? source.count : 0);
  // The cards below the visible ones are drawn once the first cards read have been painted.
  const [shown, setShown] = useState(false);
  const painted = usePaintedOnce(shown);
  const cards = useVirtualRows({
    count: length,
    keyOf: byPosition,
    estimate: cardEstimate,
    scroller,
    overscan: painted ? DEFAULT_OVERSCAN : 0,
    ...(heightHint > HEADER_HEIGHT ? { initialHeight: heightHint - HEADER_HEIGHT } : {}),
  });
  const first = Math.max(0, cards.start - arriving.length);
  const read = useWindowedRows<R>({
    sql: source.sql,
    ...(source.pageSql !== undefined ? { pageSql: source.pageSql } : {}),
    countSql: source.countSql,
    params: source.params,
    ...(source.counted ? { counted: true, ...(source.count !== undefined ? { count: source.count } : {}) } : {}),
    start: first,
    end: Math.max(first, cards.end - arriving.length + leaving.size),
    page: windowed.page ?? 50,
  });
  // A move read back here is counted by SQL already: it no longer adds to the count.
  const readKeys = new Set<string>();
  const drawn: (R | undefined)[] = [];
  let at = first;
  for (let index = cards.start; index < cards.end; index += 1) {
    if (index < arriving.length) {
      drawn.push(arriving[index]);
      continue;
    }
    let row = read.rowAt(at++);
    while (row !== undefined && leaving.has(rowKey(row))) row = read.rowAt(at++);
    drawn.push(row);
  }
  for (let index = first; index < at; index += 1) {
    const row = read.rowAt(index);
    if (row !== undefined) readKeys.add(rowKey(row));
  }
  const settled = [...moves.keys()].filter((key) => moves.get(key)?.to === column.key && readKeys.has(key));
  const count = Math.max(0, read.count + arriving.length - settled.length - leavingHere);
  useEffect(() => setLength(count), [count]);
  const settledKey = settled.join(',');
  const { onSettled } = windowed;
  useEffect(() => {
    if (settled.length > 0) onSettled?.(settled);
  }, [settledKey]);

  const shownRows = drawn.filter((row): row is R => row !== undefined);
  const drawsCards = shownRows.length > 0;
  useEffect(() => {
    if (drawsCards) setShown(true);
  }, [drawsCards]);
  return (
    <ColumnFrame {...props} count={count} rows={shownRows} scroller={scroller} before={cards.before} after={cards.after}>
      {drawn.map((row, offset) => {
        const index = cards.start + offset;
        if (row === undefined) return <div key={`at-${index}`} ref={cards.measure(String(index))} className="pb-2"><div className="h-32 rounded-md border bg-card/50" /></div>;
        const key = rowKey(row);
        return <DraggableCard key={key} props={props} row={row} rowKey={key} measure={cards.measure(String(index))} />;
      })}
    </ColumnFrame>
  );
}

function DraggableCard<R, K extends string>({ props, row, rowKey: key, measure }: { props: ColumnShared<R, K>; row: R; rowKey: string; measure: (element: HTMLElement | null) => void }) {
  const { drag, dragged, renderCard } = props;
  return (
    <div
      ref={measure}
      draggable
      data-board-card={key}
      onDragStart={(event) => {
        event.dataTransfer.setData('text/plain', key);
        event.dataTransfer.effectAllowed = 'move';
        drag.start(key, row);
      }}
      onDragEnd={() => drag.end()}
      className={cx('cursor-grab pb-2', dragged === key && 'opacity-50')}
    >
      {renderCard(row)}
    </div>
  );
}

interface ColumnFrameProps<R, K extends string> extends ColumnShared<R, K> {
  count: number;
  rows: readonly R[];
  scroller: React.RefObject<HTMLDivElement | null>;
  before: number;
  after: number;
  children: ReactNode;
}

function ColumnFrame<R, K extends string>({ column, columnExtra, isTarget, drag, onDrop, slot, width, count: cardCount, rows, scroller, before, after, children }: ColumnFrameProps<R, K>) {
  const count = columnCount(cardCount, column.limit);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    drag.over(column.key);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving between the column's own elements keeps the mark.
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    drag.leave(column.key);
  };
  const onDropHere = (event: DragEvent) => {
    event.preventDefault();
    onDrop(event.dataTransfer.getData('text/plain'), column.key);
  };

  return (
    <section
      data-slot={slot}
      data-code={column.key}
      aria-label={column.label}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDropHere}
      className={cx(
        'flex shrink-0 flex-col rounded-lg border bg-muted/40',
        width,
        isTarget ? 'border-primary bg-primary/10 ring-2 ring-primary/60' : count.over && 'border-amber-500 ring-1 ring-amber-500',
      )}
    >
      <header className="flex items-center gap-2 px-3 py-2 text-sm">
        {column.color ? <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: column.color }} /> : null}
        <span className="truncate font-medium">{column.label}</span>
        <Tooltip content={column.limit === null || column.limit === undefined ? '' : `WIP-лимит: ${column.limit}`}>
          <span
            data-slot="column-count"
            data-over={count.over || undefined}
            className={cx('ml-auto tabular-nums text-xs', count.over ? 'font-bold text-amber-500' : 'text-muted-foreground')}
          >
            {count.text}
          </span>
        </Tooltip>
      </header>
      {columnExtra ? <div className="px-3 pb-2 text-xs text-muted-foreground">{columnExtra(column, rows)}</div> : null}
      <div
        ref={scroller}
        className={cx(
          'min-h-24 flex-1 overflow-y-auto px-2 pb-2',
          // A styled bar is drawn with the page; WebKit's overlay bars are painted above
          // everything, dialogs included.
          '[&::-webkit-scrollbar]:w-1.5 [&::-webkit-scrollbar-thumb]:rounded-full [&::-webkit-scrollbar-thumb]:bg-muted-foreground/30',
        )}
      >
        <div style={{ height: before }} />
        {children}
        <div style={{ height: after }} />
      </div>
    </section>
  );
}

export interface BoardCardProps extends Omit<ComponentProps<'article'>, 'title'> {
  title: ReactNode;
  /** Small icon buttons; they share the bottom line, so the title has the card's full width. */
  actions?: ReactNode;
  /** The start of the bottom line (a status select), beside the actions. */
  footer?: ReactNode;
}

/** A board card: the title across the full width, the content, then one line of footer and actions. */
export function BoardCard({ title, actions, footer, children, className, ...props }: BoardCardProps) {
  return (
    <article
      data-slot="board-card"
      className={cx('flex flex-col gap-2 rounded-md border bg-card p-3 text-sm text-card-foreground shadow-card', className)}
      {...props}
    >
      <div data-slot="board-card-title" className="font-semibold [overflow-wrap:anywhere]">
        {title}
      </div>
      {children}
      {footer || actions ? (
        <div className="flex items-center gap-1">
          <div className="min-w-0 flex-1">{footer}</div>
          {actions ? <div className="-mr-1 flex shrink-0 items-center">{actions}</div> : null}
        </div>
      ) : null}
    </article>
  );
}
