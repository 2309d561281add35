// A long list that asks SQL only for the rows in view: a watched COUNT for the list's length and
// a watched page of rows (LIMIT/OFFSET) around the visible range, so a section of 10,000 records
// never reads its whole table. Pages are aligned to `page` rows, so scrolling within a page asks
// for nothing new; while the next page loads, the rows already read stay in place.

import { useEffect, useRef, useState, type RefObject } from 'react';
import type { SqlValue } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { useQueryWhen } from './queryWhen';
import { DEFAULT_OVERSCAN, usePaintedOnce, useVirtualRows, type VirtualRows } from './virtualRows';

/** The rows [offset, offset + limit) to read for the visible range [start, end). */
export function pageWindow(start: number, end: number, page: number): { offset: number; limit: number } {
  const offset = Math.max(0, Math.floor(start / page) * page);
  const last = Math.max(offset + page, Math.ceil(end / page) * page);
  return { offset, limit: last - offset };
}

export interface WindowedRowsOptions {
  /** A SELECT with its ORDER BY (a unique order, e.g. ending in id) and without LIMIT. */
  sql: string;
  /**
   * The same rows a page at a time, when the caller places LIMIT and OFFSET itself (in a sub-select
   * that picks the page's rows before a join, say): its last two parameters are the limit and the
   * offset. Without it a page is `sql` followed by LIMIT and OFFSET.
   */
  pageSql?: string;
  /** The COUNT(*) of the same rows, as a column named `n`. */
  countSql: string;
  /**
   * The number of rows when the caller counts them already (one grouped count for a whole board,
   * say): no count query is run then. Undefined while the caller's count loads.
   */
  count?: number;
  /** Whether the caller counts the rows (`count`), even while its count loads. */
  counted?: boolean;
  /** The parameters of both statements. */
  params?: readonly SqlValue[];
  /** The range in view, [start, end). */
  start: number;
  end: number;
  /** Rows per page read (default 100). */
  page?: number;
}

export interface WindowedRows<R> {
  count: number;
  isLoading: boolean;
  /** The row at a list index, or undefined while it is not read yet. */
  rowAt: (index: number) => R | undefined;
}

interface Held<R> {
  offset: number;
  rows: readonly R[];
}

function useHeld<R>(offset: number, rows: readonly R[], loading: boolean): Held<R> {
  const held = useRef<Held<R>>({ offset: 0, rows: [] });
  if (!loading) held.current = { offset, rows };
  return held.current;
}

export function useWindowedRows<R>({ sql, pageSql, countSql, params = [], start, end, page = 100, count: given, counted: external = given !== undefined }: WindowedRowsOptions): WindowedRows<R> {
  const counted = useQueryWhen<{ n: number }>(external ? null : countSql, params);
  // While a changed count (another search) loads, the last one stands, like the rows: a count
  // of 0 in between would collapse the list and lose its scroll position on every keystroke.
  const heldCount = useRef(0);
  if (external) {
    if (given !== undefined) heldCount.current = given;
  } else if (!counted.isLoading) heldCount.current = counted.data[0]?.n ?? 0;
  const count = heldCount.current;
  const { offset, limit } = pageWindow(start, end, page);
  const read = useQuery<R>(pageSql ?? `${sql} LIMIT ? OFFSET ?`, [...params, limit, offset]);
  const held = useHeld(offset, read.data, read.isLoading);
  return {
    count,
    isLoading: external ? given === undefined : counted.isLoading,
    rowAt: (index) => (index >= held.offset && index < held.offset + held.rows.length ? held.rows[index - held.offset] : undefined),
  };
}

export interface WindowedListOptions extends Omit<WindowedRowsOptions, 'start' | 'end'> {
  /** Height of a row not measured yet, in pixels. */
  estimate: number;
  scroller: RefObject<HTMLElement | null>;
  container?: RefObject<HTMLElement | null>;
  overscan?: number;
  initialHeight?: number;
}

export interface WindowedList<R> extends VirtualRows, WindowedRows<R> {}

// Measured heights are kept by position: a row not read yet has no id to keep them by.
const byPosition = (index: number) => String(index);

/**
 * The virtual list over a windowed query: render `rowAt(i)` for i in [start, end), with the two
 * spacers before and after (a row not read yet draws as a placeholder of the estimated height).
 */
export function useWindowedList<R>({ sql, pageSql, countSql, params, page, count, counted, estimate, scroller, container, overscan, initialHeight }: WindowedListOptions): WindowedList<R> {
  // The range the virtual list computes decides the page to read, and the count read decides
  // the virtual list's length: the count is carried to the next render through state.
  const [lengthRead, setLength] = useState<number | null>(null);
  // Until the count reaches the state (an effect, after the render that read it), a count the
  // caller has already places the first rows, once the list's height is known: before that its
  // box is not bounded, and every row would count as in view.
  const length = lengthRead ?? (count !== undefined && initialHeight !== undefined && initialHeight > 0 ? count : 0);
  // The rows around the visible ones are drawn once the first rows read have been painted.
  const [shown, setShown] = useState(false);
  const painted = usePaintedOnce(shown);
  const rows = useVirtualRows({
    count: length,
    keyOf: byPosition,
    estimate,
    scroller,
    ...(container ? { container } : {}),
    overscan: painted ? (overscan ?? DEFAULT_OVERSCAN) : 0,
    ...(initialHeight !== undefined ? { initialHeight } : {}),
  });
  const windowed = useWindowedRows<R>({
    sql,
    ...(pageSql !== undefined ? { pageSql } : {}),
    countSql,
    params,
    start: rows.start,
    end: rows.end,
    ...(page !== undefined ? { page } : {}),
    ...(counted !== undefined ? { counted } : {}),
    ...(count !== undefined ? { count } : {}),
  });
  useEffect(() => setLength(windowed.count), [windowed.count]);
  const drawsRows = rows.end > rows.start && windowed.rowAt(rows.start) !== undefined;
  useEffect(() => {
    if (drawsRows) setShown(true);
  }, [drawsRows]);
  return { ...rows, ...windowed };
}
