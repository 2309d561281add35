// The contract between the frame and a section (an area of the application). Each section
// folder exports one `SectionDef` from its `section.tsx`; `sections.tsx` lists them, and the
// sidebar, the keyboard, the palette, quick create, the notification links and the header are
// all derived from that one list, so adding or finishing a section touches only its own folder.

import type { LucideIcon } from 'lucide-react';
import type { ComponentType } from 'react';
import type { SessionUser } from '../session/session';
import type { Database } from '../store/database';
import type { Navigate, SectionKey, SectionViewProps } from './navigation';

/**
 * How many rows a record search reads in its own order before it turns to the search index.
 *
 * A text that most rows of a table hold ("example" in every e-mail address, most two-letter
 * texts) makes the search index hand thousands of rows to the LIKE and to the sort, for five. So
 * each search through the index first reads the first SEARCH_HEAD rows in its ORDER BY (through
 * an index that keeps them in that order) and stops at the fifth its LIKE finds: five found there
 * are the first five of all, in order. Only when fewer turn up does it read the search index, and
 * then few rows hold the text. A text no row holds costs these rows on top of the index's answer.
 */
export const SEARCH_HEAD = 100;

/** The palette's record search of a section. */
export interface SectionSearch {
  /** Where this kind's hits stand among the palette's results, lowest first. */
  rank: number;
  /** The tag at the right of a hit ("Сделки"). */
  tag: string;
  /** At most five rows of `id`, `label` and `secondary`; every "?" takes the same LIKE pattern. */
  sql: string;
  /**
   * The same search read through the store's search index of the table (`velmora_search_<table>`,
   * matched with `velmora_search(?)`), keeping the LIKE of `sql` on the rows it hands over: the
   * same rows in the same order. Run instead of `sql` for the patterns the index answers.
   */
  indexed?: string;
}

export interface QuickCreateForm {
  title: string;
  placeholder: string;
  second: { placeholder: string; type: 'text' | 'email'; inputMode?: 'decimal' } | null;
}

export interface QuickCreateInput<Prepared> {
  /** The fields as typed. */
  first: string;
  second: string;
  /** Fresh id and instant, given by the caller so that tests can name them. */
  id: string;
  now: string;
  user: SessionUser | null;
  prepared: Prepared;
}

/** A one-field creation offered by "n" in the section and by the palette's command. */
export interface SectionQuickCreate<Prepared = unknown> {
  command: { id: string; label: string; keywords: string };
  form: QuickCreateForm;
  /**
   * A hook, called while the quick create dialog exists, that keeps ready what the insert
   * needs (the default pipeline of a deal); it gives a function that hands it over at submit.
   */
  usePrepared?: () => () => Promise<Prepared>;
  /** Writes the record; throw `QuickCreateRefusal` to show its message instead of the generic error. */
  create(database: Pick<Database, 'execute'>, input: QuickCreateInput<Prepared>): Promise<void>;
}

/** A refusal with a message for the user, e.g. "Нет воронки по умолчанию"; nothing was written. */
export class QuickCreateRefusal extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'QuickCreateRefusal';
  }
}

/** Keeps the prepared type of a quick create checked where it is written. */
export function defineQuickCreate<Prepared>(quickCreate: SectionQuickCreate<Prepared>): SectionQuickCreate {
  return quickCreate as SectionQuickCreate;
}

/** The sidebar's attention counter of a section. */
export interface SectionCounter {
  tooltip: string;
  /** A hook giving the count; no badge at 0. */
  useCount: () => number;
}

/** A palette command of a section, listed after the navigation commands. */
export interface SectionCommand {
  id: string;
  label: string;
  icon: LucideIcon;
  keywords: string;
  run: (navigate: Navigate) => void;
}

export interface SectionDef {
  key: SectionKey;
  label: string;
  icon: LucideIcon;
  /** The shortcut letter: "g" then this letter opens the section. */
  letter: string;
  /** Without a view the section shows an empty state naming it. */
  view?: ComponentType<SectionViewProps>;
  search?: SectionSearch;
  quickCreate?: SectionQuickCreate;
  counter?: SectionCounter;
  commands?: readonly SectionCommand[];
  /** Words in a notification's link that point to this section. */
  linkWords?: readonly string[];
  /** Shown in the header on every section (a running timer, say). */
  headerItem?: ComponentType<{ onNavigate: Navigate }>;
}
