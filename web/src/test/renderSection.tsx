// Renders one section view the way the main layout does — under the database provider, the
// tooltip provider and the toast area, with a signed-in session user — over a real native store
// (store-host in a child process) filled from a seed. For section tests in jsdom:
//
//   // @vitest-environment jsdom
//   const view = await renderSection(dealsSection, { seed: { Deal: [{ id: 'd1', title: 'Сайт' }] } });
//   await screen.findByText('Сайт');
//   expect(await view.db.getAll('SELECT ...')).toEqual(...);
//
// Everything it starts is stopped when the test ends (or by `close()` when called outside a test).

import { act, cleanup, configure, render, type RenderResult } from '@testing-library/react';
import type { ComponentType, ReactElement } from 'react';
import { onTestFinished } from 'vitest';

import type { SqlValue } from '../bridge/db';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import type { OpenTarget, SectionKey, SectionViewProps } from '../frame/navigation';
import type { SectionDef } from '../frame/section';
import { ToastArea } from '../frame/ToastArea';
import { clearSession, setSession, type SessionUser } from '../session/session';
import { openDatabase, type Database } from '../store/database';
import { DatabaseProvider } from '../store/databaseContext';
import { appSchema } from '../store/databaseSchema';
import { TooltipProvider } from '../ui';

/** Rows to insert before the view is drawn, by table: `{ Task: [{ id: 't1', title: 'Бриф' }] }`. */
export type Seed = Record<string, readonly Record<string, SqlValue>[]>;

/** The session user of the tests: an owner, so every gated control is drawn unless a test says otherwise. */
export const TEST_USER: SessionUser = {
  id: 'u-owner',
  email: 'owner@velmora.test',
  name: 'Ольга Владелец',
  organizationId: 'org-1',
  organizationName: 'Альфа',
  role: 'OWNER',
};

export interface RenderSectionOptions {
  seed?: Seed;
  /** Fields that replace those of TEST_USER; null renders signed out. */
  user?: Partial<SessionUser> | null;
  openTarget?: OpenTarget;
}

export interface SectionHarness extends RenderResult {
  db: Database;
  host: HostTransport;
  /** Every onNavigate call of the view, in order. */
  navigations: { section: SectionKey; id?: string }[];
  /** Draws the view again with another open target (as when a record of this section is asked for). */
  retarget(target: OpenTarget | undefined): void;
  /** Inserts more rows, as if they had arrived through sync. */
  seed(rows: Seed): Promise<void>;
  /** Unmounts the view, signs out and stops the store (done by itself at the end of a test). */
  close(): Promise<void>;
}

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** Inserts the rows of a seed in one write transaction. Table and column names must be plain identifiers. */
export async function seedRows(db: Database, seed: Seed): Promise<void> {
  await db.writeTransaction(async (tx) => {
    for (const [table, rows] of Object.entries(seed)) {
      if (!IDENTIFIER.test(table)) throw new Error(`seed: not a table name: ${table}`);
      for (const row of rows) {
        const columns = Object.keys(row);
        const bad = columns.find((column) => !IDENTIFIER.test(column));
        if (bad !== undefined) throw new Error(`seed: not a column name: ${bad}`);
        const names = columns.map((column) => `"${column}"`).join(', ');
        const marks = columns.map(() => '?').join(', ');
        await tx.execute(`INSERT INTO "${table}" (${names}) VALUES (${marks})`, columns.map((column) => row[column]));
      }
    }
  });
}

let installed = false;
function installDomShims(): void {
  if (installed) return;
  installed = true;
  // Writes go through a real store in another process; on a busy machine they take a while.
  configure({ asyncUtilTimeout: 10_000 });
  // Radix asks for these; the test document has no layout engine.
  Element.prototype.scrollIntoView ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
}

let databaseCount = 0;

export async function renderSection(
  section: SectionDef | ComponentType<SectionViewProps>,
  options: RenderSectionOptions = {},
): Promise<SectionHarness> {
  installDomShims();
  const View = typeof section === 'function' ? section : section.view;
  if (!View) throw new Error(`renderSection: the section "${(section as SectionDef).key}" has no view yet`);

  const host = startStoreHost();
  const db = openDatabase(`section-${++databaseCount}.db`, appSchema, { transport: host });
  let closed = false;
  let result: RenderResult | undefined;
  const close = async (): Promise<void> => {
    if (closed) return;
    closed = true;
    if (result) cleanup();
    clearSession();
    await host.close();
  };
  try {
    onTestFinished(close);
  } catch {
    // Outside a test (in a hook): the caller closes.
  }

  if (options.seed) await seedRows(db, options.seed);
  if (options.user !== null) setSession('test-token', { ...TEST_USER, ...options.user });
  else clearSession();

  const navigations: SectionHarness['navigations'] = [];
  const onNavigate = (target: SectionKey, id?: string): void => {
    navigations.push(id === undefined ? { section: target } : { section: target, id });
  };
  const tree = (target: OpenTarget | undefined): ReactElement => (
    <DatabaseProvider database={db}>
      <TooltipProvider>
        <View onNavigate={onNavigate} openTarget={target} />
        <ToastArea />
      </TooltipProvider>
    </DatabaseProvider>
  );
  result = render(tree(options.openTarget));
  const rendered = result;
  return {
    ...rendered,
    db,
    host,
    navigations,
    retarget: (target) => rendered.rerender(tree(target)),
    seed: (rows) => act(() => seedRows(db, rows)),
    close,
  };
}
