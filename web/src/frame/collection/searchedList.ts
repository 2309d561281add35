// The setup a searched, selectable section list shares (companies, contacts): the search, the
// windowed list that fills the section's height, the whole-table count for the empty state, the
// selection with its select-all over the filtered ids, and a record asked for from elsewhere
// brought into view. The section keeps its rows, its columns and its actions.

import { useEffect, useRef, useState } from 'react';
import type { Database, SqlValue } from '../../store/database';
import { useDatabase } from '../../store/databaseContext';
import type { OpenTarget } from '../navigation';
import { useFilledList, type FilledList } from './filledList';
import { allSelected, useSelection, type Selection } from './selection';

/** Where a searched list reads from; every statement of one search takes the same parameters. */
export interface SearchedListSource {
  /** The filtered rows in a unique order, without LIMIT. */
  list(search: string): { sql: string; params: readonly SqlValue[] };
  /** The COUNT(*) of the same rows, as `n`. */
  count(search: string): { sql: string };
  /** Whether there is any record at all. */
  useTotal(): { total: number; isLoading: boolean };
  /** The filtered ids, watched only while `needed`. */
  useIdsWhen(search: string, needed: boolean): readonly string[];
  /** The filtered ids, read once. */
  readIds(db: Database, search: string): Promise<string[]>;
  /** A record's place in the unfiltered list (0-based), or null when there is none. */
  position(db: Database, id: string): Promise<number | null>;
}

export interface SearchedListOptions {
  source: SearchedListSource;
  /** Height of a row not measured yet, in pixels. */
  estimate: number;
  /** Rows per page read. */
  page?: number;
  /** A record asked for from elsewhere (a new request is a new id or counter). */
  openTarget?: OpenTarget | undefined;
  /** Called with the asked-for id once the search that could hide it is cleared. */
  onOpen?: (id: string) => void;
  /** The name of the data attribute a drawn row carries its id in, as `dataset` spells it ("companyId"). */
  rowIdKey: string;
}

/** The list and its boxes (see `useFilledList`), with the search, the counts and the selection. */
export interface SearchedList<R> extends Omit<FilledList<R>, 'firstLoading'> {
  search: string;
  setSearch(search: string): void;
  selection: Selection;
  /** Records in all, and how many pass the search. */
  total: number;
  shown: number;
  /** Only before the first read: a new search keeps the list until its rows come. */
  isLoading: boolean;
  /** Whether the list's box is drawn (something to show). */
  fills: boolean;
  /** Every filtered record is selected. */
  everything: boolean;
  /** The select-all checkbox: clears when everything is selected, else selects the filtered list. */
  toggleAll(): Promise<void>;
}

export function useSearchedList<R>({ source, estimate, page, openTarget, onOpen, rowIdKey }: SearchedListOptions): SearchedList<R> {
  const db = useDatabase();
  const [search, setSearch] = useState('');
  const selection = useSelection();
  const { total, isLoading: totalLoading } = source.useTotal();
  const listSql = source.list(search);
  const { list, head, bodyBox, scroller, container, bodyHeight, firstLoading } = useFilledList<R>({
    sql: listSql.sql,
    countSql: source.count(search).sql,
    params: listSql.params,
    estimate,
    ...(page !== undefined ? { page } : {}),
  });
  const shown = list.count;
  const isLoading = totalLoading || firstLoading;
  const selected = selection.selected;
  // The filtered ids are read only when every one can be selected: the selection is at least as
  // large as the filtered list.
  const needIds = shown > 0 && selected.size >= shown;
  const filteredIds = source.useIdsWhen(search, needIds);
  const everything = needIds && filteredIds.length === shown && allSelected(filteredIds, selected);

  // A record asked for from elsewhere: clear the search that could hide it, open it, and bring it
  // into view once the unfiltered list that holds it has been counted.
  const [pending, setPending] = useState<{ id: string; index: number } | null>(null);
  const latestOpen = useRef(onOpen);
  latestOpen.current = onOpen;
  useEffect(() => {
    if (!openTarget?.id) return;
    const { id } = openTarget;
    let cancelled = false;
    setSearch('');
    latestOpen.current?.(id);
    void source.position(db, id).then((index) => {
      if (!cancelled && index !== null) setPending({ id, index });
    });
    return () => {
      cancelled = true;
    };
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);
  const { scrollToIndex } = list;
  useEffect(() => {
    if (!pending || search !== '' || list.isLoading || list.count <= pending.index) return;
    setPending(null);
    scrollToIndex(pending.index);
    const { id } = pending;
    requestAnimationFrame(() => {
      const drawn = scroller.current?.querySelectorAll<HTMLElement>(`[data-${rowIdKey.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}]`) ?? [];
      [...drawn].find((row) => row.dataset[rowIdKey] === id)?.scrollIntoView({ block: 'nearest' });
    });
  }, [pending, search, list.isLoading, list.count, scrollToIndex, rowIdKey]);

  const toggleAll = async () => {
    if (everything) {
      selection.clear();
      return;
    }
    try {
      selection.toggleAll(await source.readIds(db, search));
    } catch (error) {
      console.error('select all:', error);
    }
  };

  return {
    search,
    setSearch,
    list,
    selection,
    head,
    bodyBox,
    scroller,
    container,
    bodyHeight,
    total,
    shown,
    isLoading,
    fills: !isLoading && shown > 0,
    everything,
    toggleAll,
  };
}
