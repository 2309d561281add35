// Quick create: the sections that offer one, in the order of the palette's commands, and the
// write itself, with the refusal a section may give kept apart from a failed insert.

import type { SessionUser } from '../../session/session';
import type { Database } from '../../store/database';
import type { SectionKey } from '../navigation';
import { QuickCreateRefusal, type SectionDef, type SectionQuickCreate } from '../section';

export interface QuickCreateEntry {
  section: SectionKey;
  quickCreate: SectionQuickCreate;
}

/** The sections with a quick create, in the order of the sections list. */
export function quickCreateEntries(sections: readonly SectionDef[]): QuickCreateEntry[] {
  return sections.flatMap((section) => (section.quickCreate ? [{ section: section.key, quickCreate: section.quickCreate }] : []));
}

export type QuickCreateOutcome = { kind: 'created' } | { kind: 'refused'; message: string } | { kind: 'failed'; error: unknown };

/** Runs one quick create; never throws. A blank first field writes nothing. */
export async function runQuickCreate(
  database: Pick<Database, 'execute'>,
  quickCreate: SectionQuickCreate,
  fields: { first: string; second: string; user: SessionUser | null; prepared: unknown; id: string; now: string },
): Promise<QuickCreateOutcome> {
  if (fields.first.trim() === '') return { kind: 'refused', message: '' };
  try {
    await quickCreate.create(database, fields);
    return { kind: 'created' };
  } catch (error) {
    if (error instanceof QuickCreateRefusal) return { kind: 'refused', message: error.message };
    return { kind: 'failed', error };
  }
}
