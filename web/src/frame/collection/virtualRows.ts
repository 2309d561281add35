// Virtual rendering of a long vertical list inside a scrolling element: only the rows in and near
// the visible part are mounted, with two spacers standing in for the rest. Rows may have any
// height; each mounted row is measured (and re-measured when it changes size, as a list row does
// when its details panel opens), and rows not yet seen count at an estimate.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export interface VirtualRowsOptions {
  count: number;
  /** A stable key per index, so measured heights follow their rows when the order changes. */
  keyOf: (index: number) => string;
  /** Height of a row not measured yet, in pixels. */
  estimate: number;
  /** The element that scrolls. */
  scroller: RefObject<HTMLElement | null>;
  /** The element that holds the rows, when it does not start at the scroller's top. */
  container?: RefObject<HTMLElement | null>;
  /** Extra pixels rendered above and below the visible part. */
  overscan?: number;
  /** The visible height to assume before the scroller has been measured. */
  initialHeight?: number;
}

export interface VirtualRows {
  /** First and one past the last index to render. */
  start: number;
  end: number;
  /** Heights of the spacers before and after the rendered rows. */
  before: number;
  after: number;
  /** The ref callback of a rendered row, which measures it. */
  measure: (key: string) => (element: HTMLElement | null) => void;
  /** Scrolls so that the row at `index` is at the top of the visible part. */
  scrollToIndex: (index: number) => void;
}

// Before the scroller has a size (first render, or a test document without layout), this much
// is assumed visible unless the caller knows better, so a screenful of rows is there from the
// first frame.
const FALLBACK_VIEWPORT = 900;

/** The first index whose row ends below `offset`; `ends[i]` is where row i ends. */
export function indexAt(ends: Float64Array, count: number, offset: number): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (ends[middle] <= offset) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Where each row ends, from measured heights and the estimate for the rest. */
export function rowEnds(count: number, keyOf: (index: number) => string, sizes: ReadonlyMap<string, number>, estimate: number): Float64Array {
  const ends = new Float64Array(count);
  let total = 0;
  for (let index = 0; index < count; index += 1) {
    total += sizes.get(keyOf(index)) ?? estimate;
    ends[index] = total;
  }
  return ends;
}

/**
 * Where each row ends, kept up to date as rows are measured. Heights are remembered by key, so
 * they follow their rows when the order changes; a new measurement recomputes the ends from its
 * row onwards only, in plain array arithmetic (a list scrolled through 10,000 rows measures a
 * few new rows every frame).
 */
export class RowOffsets {
  private readonly sizes = new Map<string, number>();
  // The index of each key, built when the first measurement after a reset needs it: a list that
  // changes without new rows being measured (a status written) never pays for it.
  private index: Map<string, number> | null = null;
  private keyOf: (index: number) => string = String;
  private heights = new Float64Array(0);
  private ends = new Float64Array(0);
  private count = 0;
  private dirtyFrom = 0;

  private estimate = Number.NaN;

  /**
   * Lays the rows out anew when the count, the key function or the estimate differ from the last
   * layout. Called on every render, so a render always works on its own rows, even when an
   * interrupted render of other rows came in between.
   */
  sync(count: number, keyOf: (index: number) => string, estimate: number): void {
    if (count !== this.count || keyOf !== this.keyOf || estimate !== this.estimate) this.reset(count, keyOf, estimate);
  }

  /** Lays the rows out anew: a new count, order or estimate. */
  reset(count: number, keyOf: (index: number) => string, estimate: number): void {
    this.count = count;
    this.keyOf = keyOf;
    this.estimate = estimate;
    this.index = null;
    this.heights = new Float64Array(count);
    this.ends = new Float64Array(count);
    for (let index = 0; index < count; index += 1) this.heights[index] = this.sizes.get(keyOf(index)) ?? estimate;
    this.dirtyFrom = 0;
  }

  /** Records a row's measured height; true when it differs from what was known. */
  set(key: string, height: number): boolean {
    if (this.sizes.get(key) === height) return false;
    this.sizes.set(key, height);
    if (this.index === null) {
      this.index = new Map();
      for (let index = 0; index < this.count; index += 1) this.index.set(this.keyOf(index), index);
    }
    const index = this.index.get(key);
    if (index !== undefined) {
      this.heights[index] = height;
      if (index < this.dirtyFrom) this.dirtyFrom = index;
    }
    return true;
  }

  has(key: string): boolean {
    return this.sizes.has(key);
  }

  /** Where each row ends, brought up to date (the same array, changed in place). */
  current(): Float64Array {
    if (this.dirtyFrom < this.count) {
      let total = this.dirtyFrom === 0 ? 0 : this.ends[this.dirtyFrom - 1];
      for (let index = this.dirtyFrom; index < this.count; index += 1) {
        total += this.heights[index];
        this.ends[index] = total;
      }
    }
    this.dirtyFrom = this.count;
    return this.ends;
  }
}

/** The rows to render for a scroll position: [start, end) covering the window plus overscan. */
export function visibleRange(ends: Float64Array, count: number, top: number, height: number, overscan: number): [number, number] {
  if (count === 0) return [0, 0];
  const start = indexAt(ends, count, Math.max(0, top - overscan));
  const end = Math.min(count, indexAt(ends, count, top + height + overscan) + 1);
  return [Math.min(start, end), end];
}

/** The pixels rendered above and below the visible part unless a list asks for others. */
export const DEFAULT_OVERSCAN = 200;

/**
 * False until a frame has been painted after `shown` first held, then true for good. A windowed
 * list draws only the rows in view for its first paint and the rows around them just after (see
 * `useWindowedList`): every row drawn before that paint delays it.
 */
export function usePaintedOnce(shown: boolean): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (!shown || painted) return;
    let live = true;
    const done = () => setTimeout(() => live && setPainted(true), 0);
    const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(done) : (done(), 0);
    return () => {
      live = false;
      if (typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    };
  }, [shown, painted]);
  return painted;
}

export function useVirtualRows({ count, keyOf, estimate, scroller, container, overscan = DEFAULT_OVERSCAN, initialHeight = FALLBACK_VIEWPORT }: VirtualRowsOptions): VirtualRows {
  const offsets = useRef<RowOffsets | null>(null);
  offsets.current ??= new RowOffsets();
  const layout = offsets.current;
  const [, setSizesVersion] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  const observed = useRef(new Map<Element, string>());
  const observer = useRef<ResizeObserver | null>(null);
  const refs = useRef(new Map<string, (element: HTMLElement | null) => void>());

  // Where the rows start inside the scroller's content, and the part of them that is visible.
  const readView = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    let offset = 0;
    const holder = container?.current;
    if (holder && holder !== element) {
      offset = holder.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop;
    }
    const next = { top: element.scrollTop - offset, height: element.clientHeight };
    setView((current) => (current.top === next.top && current.height === next.height ? current : next));
  }, [scroller, container]);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    readView();
    element.addEventListener('scroll', readView, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(readView);
    resize?.observe(element);
    return () => {
      element.removeEventListener('scroll', readView);
      resize?.disconnect();
    };
  }, [scroller, readView]);

  // A caller's hint changes when the box the scroller fills gets its height (set in a layout
  // effect of a parent, after this one read the scroller at its size without it): read it again
  // then. Otherwise the rows first read are drawn for that height, one row, and the rest only once
  // the resize is observed in a later frame, with another render and layout.
  useLayoutEffect(() => {
    readView();
  }, [readView, initialHeight]);

  useEffect(() => {
    if (typeof ResizeObserver === 'undefined') return;
    const rowObserver = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const key = observed.current.get(entry.target);
        const height = (entry.target as HTMLElement).offsetHeight;
        if (key === undefined || height === 0) continue;
        if (layout.set(key, height)) changed = true;
      }
      if (changed) setSizesVersion((version) => version + 1);
    });
    observer.current = rowObserver;
    for (const element of observed.current.keys()) rowObserver.observe(element);
    return () => {
      rowObserver.disconnect();
      observer.current = null;
    };
  }, []);

  const measure = useCallback((key: string) => {
    let ref = refs.current.get(key);
    if (ref) return ref;
    let current: HTMLElement | null = null;
    ref = (element: HTMLElement | null) => {
      if (current) {
        observer.current?.unobserve(current);
        observed.current.delete(current);
      }
      current = element;
      if (!element) return;
      observed.current.set(element, key);
      observer.current?.observe(element);
      const height = element.offsetHeight;
      if (height > 0 && layout.set(key, height)) {
        // Measured during commit: redraw once the commit is over.
        queueMicrotask(() => setSizesVersion((version) => version + 1));
      }
    };
    refs.current.set(key, ref);
    return ref;
  }, []);

  // Laid out anew when the rows change; measurements since then are applied by current().
  layout.sync(count, keyOf, estimate);
  const ends = layout.current();

  const height = view.height > 0 ? view.height : initialHeight;
  const [start, end] = visibleRange(ends, count, view.top, height, overscan);
  const total = count === 0 ? 0 : ends[count - 1];
  const before = start === 0 ? 0 : ends[start - 1];
  const after = end === 0 ? total : total - ends[end - 1];

  const scrollToIndex = useCallback(
    (index: number) => {
      const element = scroller.current;
      if (!element || index < 0 || index >= count) return;
      let offset = 0;
      const holder = container?.current;
      if (holder && holder !== element) {
        offset = holder.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop;
      }
      element.scrollTop = offset + (index === 0 ? 0 : ends[index - 1]);
      readView();
    },
    [scroller, container, count, ends, readView],
  );

  return { start, end, before, after, measure, scrollToIndex };
}
