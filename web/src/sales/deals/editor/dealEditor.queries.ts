// The deal editor's SQL: the watched lists it offers, and the two saves.

import type { Database } from '../../../store/database';
import { useQuery } from '../../../store/useQuery';
import type { CustomFieldDef, DealValues, EditorDealRow } from './dealEditor.logic';

export interface PipelineRow {
  id: string;
  organizationId: string | null;
}

export interface StageOption {
  id: string;
  name: string | null;
}

export interface CompanyOption {
  id: string;
  name: string | null;
}

export interface ContactOption {
  id: string;
  firstName: string | null;
  lastName: string | null;
  companyName: string | null;
}

export const DEFAULT_PIPELINE_SQL = 'SELECT id, organizationId FROM "Pipeline" WHERE isDefault = ? LIMIT 1';

export const EDITOR_STAGES_SQL = `
SELECT s.id, s.name FROM "Stage" s
WHERE s.pipelineId = (SELECT id FROM "Pipeline" WHERE isDefault = ? LIMIT 1)
ORDER BY s."order" ASC`;

export const COMPANIES_SQL = 'SELECT id, name FROM "Company" ORDER BY name COLLATE NOCASE ASC';

export const CONTACTS_SQL = `
SELECT ct.id, ct.firstName, ct.lastName, co.name AS companyName
FROM "Contact" ct LEFT JOIN "Company" co ON co.id = ct.companyId
ORDER BY ct.firstName COLLATE NOCASE ASC, ct.lastName COLLATE NOCASE ASC`;

export const EDITOR_DEAL_SQL =
  'SELECT id, title, description, comment, budget, budgetCurrency, companyId, contactId, stageId, customFields, expectedCloseAt FROM "Deal" WHERE id = ?';

export const DEAL_FIELD_DEFS_SQL =
  'SELECT id, fieldKey, label, type, options FROM "CustomFieldDef" WHERE entity = ? ORDER BY "order" ASC, createdAt ASC';

// The default pipeline is the one whose flag is set.
const IS_DEFAULT = 1;

export const useDefaultPipeline = () => useQuery<PipelineRow>(DEFAULT_PIPELINE_SQL, [IS_DEFAULT]);
export const useEditorStages = () => useQuery<StageOption>(EDITOR_STAGES_SQL, [IS_DEFAULT]);
export const useCompanyOptions = () => useQuery<CompanyOption>(COMPANIES_SQL);
export const useContactOptions = () => useQuery<ContactOption>(CONTACTS_SQL);
export const useEditorDeal = (dealId: string) => useQuery<EditorDealRow>(EDITOR_DEAL_SQL, [dealId]);
export const useDealFieldDefs = () => useQuery<CustomFieldDef>(DEAL_FIELD_DEFS_SQL, ['DEAL']);

/** Edits the deal's own fields; the stage, the owner and the feed are left alone. */
export async function updateDeal(db: Pick<Database, 'execute'>, id: string, values: DealValues, now: string): Promise<void> {
  await db.execute(
    `UPDATE "Deal" SET title = ?, budget = ?, budgetCurrency = ?, budgetOriginal = ?, companyId = ?, contactId = ?,
       description = ?, comment = ?, customFields = ?, expectedCloseAt = ?, updatedAt = ? WHERE id = ?`,
    [
      values.title,
      values.budget,
      values.budgetCurrency,
      values.budget,
      values.companyId,
      values.contactId,
      values.description,
      values.comment,
      values.customFields,
      values.expectedCloseAt,
      now,
      id,
    ],
  );
}

export interface NewDeal {
  id: string;
  now: string;
  pipeline: { id: string; organizationId: string | null };
  stageId: string;
  ownerId: string;
  authorName: string;
  values: DealValues;
}

/**
 * Inserts the deal and its "created" entry, one statement after the other. A deal created in a
 * closed stage is still written open: only a stage change closes a deal.
 */
export async function insertDeal(db: Pick<Database, 'execute'>, deal: NewDeal): Promise<void> {
  const { values } = deal;
  await db.execute(
    `INSERT INTO "Deal" (id, title, description, comment, budget, budgetCurrency, budgetOriginal, stageChangedAt, expectedCloseAt,
       organizationId, pipelineId, stageId, ownerId, companyId, contactId, customFields, createdAt, updatedAt)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      deal.id,
      values.title,
      values.description,
      values.comment,
      values.budget,
      values.budgetCurrency,
      values.budget,
      deal.now,
      values.expectedCloseAt,
      deal.pipeline.organizationId,
      deal.pipeline.id,
      deal.stageId,
      deal.ownerId,
      values.companyId,
      values.contactId,
      values.customFields,
      deal.now,
      deal.now,
    ],
  );
  await db.execute(
    'INSERT INTO "DealActivity" (id, type, message, isPinned, authorName, organizationId, dealId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [crypto.randomUUID(), 'CREATED', 'Сделка создана', 0, deal.authorName, deal.pipeline.organizationId, deal.id, deal.now],
  );
}
