// The SQL of pipelines, stages and custom deal fields: the watched queries as hooks, and every
// write as a function of the database, so the writes can be driven without a component around them.

import type { Database, Transaction } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import {
  DEFAULT_STAGE_COLOR,
  NEW_PIPELINE_STAGE_NAME,
  fieldOptionsValue,
  makeFieldKey,
  stageDeleteGuard,
  type CustomFieldRow,
  type CustomFieldType,
  type OrderChange,
  type PipelineRow,
  type StageRow,
  type StageType,
} from './pipelines.logic';

type Writer = Pick<Database, 'execute' | 'writeTransaction'>;

const now = () => new Date().toISOString();
const newId = () => crypto.randomUUID();

// ---- watched queries ----------------------------------------------------------------------------

// Both counts use the indexes of "Stage" (by pipeline) and "Deal" (by pipeline, by stage).
export const PIPELINES_SQL = `
SELECT p.id, p.name, p.isDefault, p."order", p.organizationId,
       (SELECT COUNT(*) FROM "Stage" s WHERE s.pipelineId = p.id) AS stageCount,
       (SELECT COUNT(*) FROM "Deal" d WHERE d.pipelineId = p.id) AS dealCount
FROM "Pipeline" p`;

export const STAGES_SQL = `
SELECT s.id, s.name, s.color, s."order", s.type,
       (SELECT COUNT(*) FROM "Deal" d WHERE d.stageId = s.id) AS dealCount
FROM "Stage" s WHERE s.pipelineId = ?
ORDER BY s."order" ASC`;

export const CUSTOM_FIELDS_SQL = `SELECT id, fieldKey, label, type, options FROM "CustomFieldDef" WHERE entity = 'DEAL' ORDER BY "order" ASC, createdAt ASC`;

export const DEFAULT_PIPELINE_ORG_SQL = 'SELECT organizationId FROM "Pipeline" WHERE isDefault = 1 LIMIT 1';

export const usePipelines = () => useQuery<PipelineRow>(PIPELINES_SQL);
export const useStages = (pipelineId: string) => useQuery<StageRow>(STAGES_SQL, [pipelineId]);
export const useCustomFields = () => useQuery<CustomFieldRow>(CUSTOM_FIELDS_SQL);
export const useDefaultPipelineOrganization = () => useQuery<{ organizationId: string | null }>(DEFAULT_PIPELINE_ORG_SQL);

// ---- pipelines ----------------------------------------------------------------------------------

/**
 * A pipeline and its first stage, in one transaction so that no pipeline is ever seen without a
 * column. The first pipeline of a workspace becomes the default. The server fills in the
 * workspace of both rows.
 */
export async function createPipeline(db: Writer, name: string, listedCount: number): Promise<string> {
  const pipelineId = newId();
  const at = now();
  await db.writeTransaction(async (tx) => {
    await tx.execute('INSERT INTO "Pipeline" (id, name, isDefault, "order", createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?)', [
      pipelineId,
      name,
      listedCount === 0 ? 1 : 0,
      listedCount,
      at,
      at,
    ]);
    await tx.execute('INSERT INTO "Stage" (id, name, color, "order", type, probability, pipelineId) VALUES (?, ?, ?, ?, ?, ?, ?)', [
      newId(),
      NEW_PIPELINE_STAGE_NAME,
      DEFAULT_STAGE_COLOR,
      0,
      'OPEN',
      0,
      pipelineId,
    ]);
  });
  return pipelineId;
}

/** Clears the mark on every pipeline and sets it on one, all with one `updatedAt`. */
export async function makeDefaultPipeline(db: Writer, id: string): Promise<void> {
  const at = now();
  await db.writeTransaction(async (tx) => {
    await tx.execute('UPDATE "Pipeline" SET isDefault = ?, updatedAt = ?', [0, at]);
    await tx.execute('UPDATE "Pipeline" SET isDefault = ?, updatedAt = ? WHERE id = ?', [1, at, id]);
  });
}

export async function renamePipeline(db: Writer, id: string, name: string): Promise<void> {
  await db.execute('UPDATE "Pipeline" SET name = ?, updatedAt = ? WHERE id = ?', [name, now(), id]);
}

/** Only the pipeline row: its stages are left to the server. */
export async function deletePipeline(db: Writer, id: string): Promise<void> {
  await db.execute('DELETE FROM "Pipeline" WHERE id = ?', [id]);
}

// ---- stages -------------------------------------------------------------------------------------

export async function addStage(db: Writer, pipeline: { id: string; organizationId: string | null }, name: string, order: number): Promise<string> {
  const id = newId();
  await db.execute('INSERT INTO "Stage" (id, name, color, "order", type, probability, organizationId, pipelineId) VALUES (?, ?, ?, ?, ?, ?, ?, ?)', [
    id,
    name,
    DEFAULT_STAGE_COLOR,
    order,
    'OPEN',
    0,
    pipeline.organizationId,
    pipeline.id,
  ]);
  return id;
}

export async function setStageColor(db: Writer, id: string, color: string): Promise<void> {
  await db.execute('UPDATE "Stage" SET color = ? WHERE id = ?', [color, id]);
}

export async function renameStage(db: Writer, id: string, name: string): Promise<void> {
  await db.execute('UPDATE "Stage" SET name = ? WHERE id = ?', [name, id]);
}

export async function setStageType(db: Writer, id: string, type: StageType): Promise<void> {
  await db.execute('UPDATE "Stage" SET type = ? WHERE id = ?', [type, id]);
}

/** Both halves of a swap in one transaction, so the column order is never seen half-changed. */
export async function applyStageOrder(db: Writer, changes: readonly OrderChange[]): Promise<void> {
  await db.writeTransaction(async (tx: Transaction) => {
    for (const change of changes) await tx.execute('UPDATE "Stage" SET "order" = ? WHERE id = ?', [change.order, change.id]);
  });
}

/** Thrown when a stage gained deals, or became the last one, after its button was drawn. */
export class StageDeleteRefused extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'StageDeleteRefused';
  }
}

/**
 * Deletes a stage after checking both guards again against the stored rows: a deal may have
 * arrived through sync, or another stage been removed, since the button was drawn.
 */
export async function deleteStage(db: Writer, id: string, pipelineId: string): Promise<void> {
  await db.writeTransaction(async (tx) => {
    const counts = await tx.getOptional<{ dealCount: number; stageCount: number }>(
      `SELECT (SELECT COUNT(*) FROM "Deal" WHERE stageId = ?) AS dealCount,
              (SELECT COUNT(*) FROM "Stage" WHERE pipelineId = ?) AS stageCount`,
      [id, pipelineId],
    );
    const guard = stageDeleteGuard(counts?.dealCount ?? 0, counts?.stageCount ?? 0);
    if (guard.disabled) throw new StageDeleteRefused(guard.title);
    await tx.execute('DELETE FROM "Stage" WHERE id = ?', [id]);
  });
}

// ---- custom fields ------------------------------------------------------------------------------

export interface NewCustomField {
  label: string;
  type: CustomFieldType;
  choices: string;
}

export async function addCustomField(db: Writer, field: NewCustomField, order: number, organizationId: string): Promise<string> {
  const id = newId();
  await db.execute(
    'INSERT INTO "CustomFieldDef" (id, entity, fieldKey, label, type, options, "order", organizationId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [id, 'DEAL', makeFieldKey(field.label), field.label, field.type, fieldOptionsValue(field.type, field.choices), order, organizationId, now()],
  );
  return id;
}

export async function deleteCustomField(db: Writer, id: string): Promise<void> {
  await db.execute('DELETE FROM "CustomFieldDef" WHERE id = ?', [id]);
}
