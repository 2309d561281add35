// The deal editor's SQL: the watched lists it offers, and the two saves.

import { containsLike, type SearchSelectSql } from '../../../frame/collection/SearchSelect';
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

export const DEFAULT_PIPELINE_SQL = 'SELECT id, organizationId FROM "Pipeline" WHERE isDefault = ? LIMIT 1';

export const EDITOR_STAGES_SQL = `
SELECT s.id, s.name FROM "Stage" s
WHERE s.pipelineId = (SELECT id FROM "Pipeline" WHERE isDefault = ? LIMIT 1)
ORDER BY s."order" ASC`;

// The company and contact pickers read the first matches of the typed text (the picker adds the
// LIMIT) and the chosen record's label by id, never the whole table.

/** The companies whose name holds the typed text, by name. */
export function companyOptions(text: string): SearchSelectSql {
  return {
    sql: `SELECT id AS value, name AS label FROM "Company"
      WHERE ? = '' OR name LIKE ? ESCAPE '\\'
      ORDER BY name COLLATE NOCASE ASC, id`,
    params: [text, containsLike(text)],
  };
}

export const COMPANY_LABEL_SQL = 'SELECT name AS label FROM "Company" WHERE id = ?';

// A contact as the picker names it: "Имя Фамилия · Компания", the company left out when there is none.
const CONTACT_NAME = `TRIM(COALESCE(ct.firstName, '') || ' ' || COALESCE(ct.lastName, ''))`;
const CONTACT_LABEL = `CASE WHEN co.name IS NOT NULL AND co.name != '' THEN ${CONTACT_NAME} || ' · ' || co.name ELSE ${CONTACT_NAME} END`;
const CONTACT_FROM = 'FROM "Contact" ct LEFT JOIN "Company" co ON co.id = ct.companyId';

/** The contacts whose label (name or company) holds the typed text, by first then last name. */
export function contactOptions(text: string): SearchSelectSql {
  return {
    sql: `SELECT ct.id AS value, ${CONTACT_LABEL} AS label ${CONTACT_FROM}
      WHERE ? = '' OR ${CONTACT_LABEL} LIKE ? ESCAPE '\\'
      ORDER BY ct.firstName COLLATE NOCASE ASC, ct.lastName COLLATE NOCASE ASC, ct.id`,
    params: [text, containsLike(text)],
  };
}

export const CONTACT_LABEL_SQL = `SELECT ${CONTACT_LABEL} AS label ${CONTACT_FROM} WHERE ct.id = ?`;

export const EDITOR_DEAL_SQL =
  'SELECT id, title, description, comment, budget, budgetCurrency, companyId, contactId, stageId, customFields, expectedCloseAt FROM "Deal" WHERE id = ?';

export const DEAL_FIELD_DEFS_SQL =
  'SELECT id, fieldKey, label, type, options FROM "CustomFieldDef" WHERE entity = ? ORDER BY "order" ASC, createdAt ASC';

// The default pipeline is the one whose flag is set.
const IS_DEFAULT = 1;

export const useDefaultPipeline = () => useQuery<PipelineRow>(DEFAULT_PIPELINE_SQL, [IS_DEFAULT]);
export const useEditorStages = () => useQuery<StageOption>(EDITOR_STAGES_SQL, [IS_DEFAULT]);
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
