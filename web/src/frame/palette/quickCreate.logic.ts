// Quick create: one field (two for a deal or a lead) and a new task, deal or lead.

import type { Database } from '../../store/database';
import type { QuickCreateMode } from '../layout/keyboard';
import type { SectionKey } from '../navigation';

export interface QuickCreateForm {
  title: string;
  placeholder: string;
  second: { placeholder: string; type: 'text' | 'email'; inputMode?: 'decimal' } | null;
  section: SectionKey;
}

export const QUICK_CREATE_FORMS: Record<QuickCreateMode, QuickCreateForm> = {
  task: { title: 'Новая задача', placeholder: 'Название', second: null, section: 'tasks' },
  deal: {
    title: 'Новая сделка',
    placeholder: 'Название',
    second: { placeholder: 'Бюджет, ₽ (необязательно)', type: 'text', inputMode: 'decimal' },
    section: 'deals',
  },
  lead: { title: 'Новый лид', placeholder: 'Имя лида', second: { placeholder: 'Email (необязательно)', type: 'email' }, section: 'leads' },
};

/**
 * A budget as typed: blanks removed (the thousands separators of "1 500,50" included), the first
 * comma read as the decimal point. Blank or not a finite number gives null.
 */
export function parseBudget(text: string): number | null {
  const compact = text.replace(/\s/g, '');
  if (compact === '') return null;
  const amount = Number(compact.replace(',', '.'));
  return Number.isFinite(amount) ? amount : null;
}

/** The default pipeline and its first stage, as the deal form keeps them ready. */
export interface DealDefaults {
  pipeline: { id: string; organizationId: string | null } | null;
  stageId: string | null;
  ownerId: string | null;
}

export const DEFAULT_PIPELINE_SQL = 'SELECT id, "organizationId" FROM "Pipeline" WHERE isDefault = 1 LIMIT 1';
export const FIRST_STAGE_SQL = 'SELECT id FROM "Stage" WHERE "pipelineId" = ? ORDER BY "order" LIMIT 1';

export class NoDefaultPipelineError extends Error {
  constructor() {
    super('Нет воронки по умолчанию');
    this.name = 'NoDefaultPipelineError';
  }
}

export interface QuickCreateInput {
  mode: QuickCreateMode;
  first: string;
  second: string;
  deal: DealDefaults;
  /** Fresh id and instant; given by the caller so that tests can name them. */
  id: string;
  now: string;
}

/** Writes the new record. A deal without a default pipeline, stage or owner throws `NoDefaultPipelineError` before writing. */
export async function quickCreate(database: Pick<Database, 'execute'>, input: QuickCreateInput): Promise<void> {
  const { mode, id, now } = input;
  const title = input.first.trim();
  if (mode === 'task') {
    await database.execute(
      'INSERT INTO "Task" (id, title, status, priority, "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?)',
      [id, title, 'TODO', 'MEDIUM', now, now],
    );
    return;
  }
  if (mode === 'lead') {
    const email = input.second.trim();
    await database.execute(
      'INSERT INTO "Lead" (id, name, email, source, status, "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?, ?)',
      [id, title, email === '' ? null : email, 'OTHER', 'NEW', now, now],
    );
    return;
  }
  const { pipeline, stageId, ownerId } = input.deal;
  if (!pipeline || !stageId || !ownerId) throw new NoDefaultPipelineError();
  const budget = parseBudget(input.second);
  await database.execute(
    `INSERT INTO "Deal" (id, title, budget, "budgetOriginal", "budgetCurrency", "stageChangedAt",
       "organizationId", "pipelineId", "stageId", "ownerId", "createdAt", "updatedAt")
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [id, title, budget, budget, 'RUB', now, pipeline.organizationId, pipeline.id, stageId, ownerId, now, now],
  );
}
