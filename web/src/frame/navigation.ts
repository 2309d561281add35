// Navigation between sections: the section keys, the open target handed to section views, and
// the remembered section. Plain functions, so that the layout, the palette and the bell share
// one path.

import { readPref, writePref } from '../lib/prefs';

/** Every section, in the order of the palette's navigation commands. */
export const SECTION_KEYS = [
  'dashboard',
  'myday',
  'analytics',
  'tasks',
  'projects',
  'calendar',
  'timesheets',
  'workload',
  'templates',
  'deals',
  'leads',
  'pipelines',
  'catalog',
  'invoices',
  'automations',
  'companies',
  'contacts',
  'team',
  'settings',
] as const;

export type SectionKey = (typeof SECTION_KEYS)[number];

export const TAB_KEY = 'velmora.tab';

export function isSectionKey(value: unknown): value is SectionKey {
  return typeof value === 'string' && (SECTION_KEYS as readonly string[]).includes(value);
}

/** The record a section view is asked to open; `n` changes with every request, so a repeat is seen. */
export interface OpenTarget {
  id: string;
  n: number;
}

/** Makes a section current, optionally asking it to open one record. */
export type Navigate = (section: SectionKey, id?: string) => void;

/** What every section view is given. */
export interface SectionViewProps {
  onNavigate: Navigate;
  /** Present only while a record of this section was asked for. */
  openTarget?: OpenTarget;
}

export interface NavigationState {
  section: SectionKey;
  target: { section: SectionKey; id: string; n: number } | null;
  /** Grows by one for every navigation that names a record. */
  counter: number;
}

/** The section at start: the remembered one when it is still a known key, else the overview. */
export function initialNavigation(): NavigationState {
  const stored = readPref(TAB_KEY);
  return { section: isSectionKey(stored) ? stored : 'dashboard', target: null, counter: 0 };
}

/** The next state after a navigation; the section is remembered for the next start. */
export function navigate(state: NavigationState, section: SectionKey, id?: string): NavigationState {
  writePref(TAB_KEY, section);
  if (id !== undefined && id !== '') {
    const counter = state.counter + 1;
    return { section, target: { section, id, n: counter }, counter };
  }
  return { section, target: null, counter: state.counter };
}

/** The open target as the view of `section` receives it. */
export function openTargetFor(state: NavigationState, section: SectionKey): OpenTarget | undefined {
  const { target } = state;
  return target && target.section === section ? { id: target.id, n: target.n } : undefined;
}
