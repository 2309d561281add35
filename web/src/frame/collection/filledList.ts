// A section list that fills the section's height below its head: the four boxes, the height the
// list's box takes, and the windowed list drawn in it.

import { useRef, type RefObject } from 'react';
import { useFillHeight } from './fillHeight';
import { useWindowedList, type WindowedList, type WindowedListOptions } from './windowedRows';

export type FilledListOptions = Omit<WindowedListOptions, 'scroller' | 'container' | 'initialHeight'>;

export interface FilledList<R> {
  list: WindowedList<R>;
  /** The boxes: the section's head, the box the list fills, its scroller and its rows' container. */
  head: RefObject<HTMLDivElement | null>;
  bodyBox: RefObject<HTMLDivElement | null>;
  scroller: RefObject<HTMLDivElement | null>;
  container: RefObject<HTMLDivElement | null>;
  /** The height the list's box takes, 0 before it is measured. */
  bodyHeight: number;
  /** Loading before the first read only: a new query keeps the rows shown until its own come. */
  firstLoading: boolean;
}

export function useFilledList<R>(options: FilledListOptions): FilledList<R> {
  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);
  const list = useWindowedList<R>({ ...options, scroller, container, ...(bodyHeight > 0 ? { initialHeight: bodyHeight } : {}) });
  const firstRead = useRef(true);
  if (!list.isLoading) firstRead.current = false;
  return { list, head, bodyBox, scroller, container, bodyHeight, firstLoading: list.isLoading && firstRead.current };
}
