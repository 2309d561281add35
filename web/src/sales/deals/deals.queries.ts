// The SQL of the deal board and the deal panel. The board never reads every deal: each column
// reads the window of cards it shows, and the counts and sums come grouped from the database.
// Writes are functions of the database, so they can be driven without a component around them.

import { chunked } from '../../lib/chunked';
import type { Database, SqlValue } from '../../store/database';
import { useRef } from 'react';
import { useQuery, type QueryState } from '../../store/useQuery';
import {
  dealFilterSql,
  overdueSql,
  stuckSql,
  duplicateTitle,
  filterMoments,
  planStageChange,
  type DealCardRow,
  type DealFilters,
  type DealGroup,
  type DealItemRow,
  type DealMode,
  type ImportedDeal,
  type StageChange,
  type StageRow,
} from './deals.logic';

/** Statements that name many deals take at most this many ids. */
export const DEAL_BATCH = 200;

const newId = () => crypto.randomUUID();
const nowText = () => new Date().toISOString();
const placeholders = (count: number) => Array.from({ length: count }, () => '?').join(', ');

type Executor = Pick<Database, 'execute'>;

// ---- watched queries of the board ----------------------------------------------------------------

export interface PipelineRow {
  id: string;
  organizationId: string | null;
}

// The default pipeline is chosen by a flag; every statement that names it takes the flag's value
// as its first parameter.
const DEFAULT_PIPELINE = '(SELECT id FROM "Pipeline" WHERE isDefault = ? LIMIT 1)';
const IS_DEFAULT = 1;

export const DEFAULT_PIPELINE_SQL = 'SELECT id, organizationId FROM "Pipeline" WHERE isDefault = ? LIMIT 1';

export const STAGES_SQL = `
SELECT s.id, s.name, s.color, s."order", s.type, s.probability FROM "Stage" s
WHERE s.pipelineId = ${DEFAULT_PIPELINE}
ORDER BY s."order" ASC`;

// The deal's stage among the stages of the default pipeline; a deal of another pipeline finds
// none, and counts as open where a type is asked for.
const FROM_DEALS = `
FROM "Deal" d
LEFT JOIN "Company" co ON co.id = d.companyId
LEFT JOIN "Stage" st ON st.id = d.stageId AND st.pipelineId = ${DEFAULT_PIPELINE}`;

/** Parameters: the currency of a NULL one, the default pipeline flag, then those of `where`. */
export function groupsSql(where: string): string {
  return `
SELECT d.stageId AS stageId, COALESCE(d.budgetCurrency, ?) AS currency, COUNT(*) AS n,
       SUM(COALESCE(d.budget, 0)) AS total,
       SUM(COALESCE(d.budget, 0) * COALESCE(st.probability, 0)) AS weighted,
       MAX(d.updatedAt) AS latest
${FROM_DEALS}
WHERE ${where}
GROUP BY d.stageId, currency`;
}

const CARD_COLUMNS = `d.id, d.title, d.budget, d.budgetCurrency, d.stageId, d.stageChangedAt, d.expectedCloseAt, d.organizationId,
       d.companyId, d.contactId, d.ownerId, u.name AS ownerName, co.name AS companyName,
       trim(COALESCE(ct.firstName, '') || ' ' || COALESCE(ct.lastName, '')) AS contactName`;

const FROM_CARDS = `${FROM_DEALS}
LEFT JOIN "User" u ON u.id = d.ownerId
LEFT JOIN "Contact" ct ON ct.id = d.contactId`;

/** A column's cards, newest change first (the windowed list adds LIMIT and OFFSET); parameters: the flag, the stage, then those of `where`. */
export function columnSql(where: string): string {
  return `SELECT ${CARD_COLUMNS}${FROM_CARDS}
WHERE d.stageId = ? AND ${where}
ORDER BY d.updatedAt DESC, d.id ASC`;
}

export function columnCountSql(where: string): string {
  return `SELECT COUNT(*) AS n${FROM_DEALS} WHERE d.stageId = ? AND ${where}`;
}

/** The position of a deal in its column: how many cards come before it. */
export function positionSql(where: string): string {
  return `SELECT COUNT(*) AS n${FROM_DEALS} WHERE d.stageId = ? AND ${where}
AND (COALESCE(d.updatedAt, '') > ? OR (COALESCE(d.updatedAt, '') = ? AND d.id < ?))`;
}

export function chipCounts(now: Date) {
  const { stuckBefore, today } = filterMoments(now);
  const stuck = stuckSql(stuckBefore);
  const overdue = overdueSql(today);
  return {
    sql: `
SELECT COALESCE(SUM(CASE WHEN ${stuck.where} THEN 1 ELSE 0 END), 0) AS stuck,
       COALESCE(SUM(CASE WHEN ${overdue.where} THEN 1 ELSE 0 END), 0) AS overdue
${FROM_DEALS}
WHERE d.closedAt IS NULL`,
    params: [...stuck.params, ...overdue.params, IS_DEFAULT],
  };
}

export const LINKED_PROJECTS_SQL = 'SELECT dealId, id, progress FROM "Project" WHERE dealId IS NOT NULL';


export interface LinkedProject {
  dealId: string;
  id: string;
  progress: number | null;
}

export const useDefaultPipeline = () => useQuery<PipelineRow>(DEFAULT_PIPELINE_SQL, [IS_DEFAULT]);
export const useStages = () => useQuery<StageRow>(STAGES_SQL, [IS_DEFAULT]);
export const useLinkedProjects = () => useQuery<LinkedProject>(LINKED_PROJECTS_SQL);

/** The counts and sums of the listed deals of a mode, per stage and currency. */
export function groupsQuery(mode: DealMode, filters: DealFilters, userId: string | null, now: Date) {
  const filter = dealFilterSql(mode, filters, userId, now);
  return { sql: groupsSql(filter.where), params: ['RUB', IS_DEFAULT, ...filter.params] };
}

/**
 * A watched query whose statement changes with the view's state (a typed search, the minute):
 * while the new statement runs for the first time, the rows of the previous one stay, so the
 * board does not fall back to its loading state at every keystroke.
 */
function useHeldQuery<T>(sql: string, params: readonly SqlValue[]): QueryState<T> {
  const state = useQuery<T>(sql, params);
  const held = useRef<QueryState<T> | null>(null);
  if (!state.isLoading) held.current = state;
  return state.isLoading && held.current ? held.current : state;
}

export function useDealGroups(mode: DealMode, filters: DealFilters, userId: string | null, now: Date) {
  const { sql, params } = groupsQuery(mode, filters, userId, now);
  return useHeldQuery<DealGroup>(sql, params);
}

/** Where a deal stands in its column of the mode; null when the column does not list it. */
export async function readPosition(
  db: Pick<Database, 'getOptional'>,
  deal: { id: string; stageId: string; updatedAt: string | null },
  mode: DealMode,
  filters: DealFilters,
  userId: string | null,
  now: Date,
): Promise<number> {
  const filter = dealFilterSql(mode, filters, userId, now);
  const updated = deal.updatedAt ?? '';
  const row = await db.getOptional<{ n: number }>(positionSql(filter.where), [IS_DEFAULT, deal.stageId, ...filter.params, updated, updated, deal.id]);
  return row?.n ?? 0;
}

export function useChipCounts(now: Date) {
  const { sql, params } = chipCounts(now);
  return useHeldQuery<{ stuck: number; overdue: number }>(sql, params);
}

/** The parameters of a column's cards and count. */
export const columnParams = (stageId: string, filterParams: readonly (string | number | null)[]) => [IS_DEFAULT, stageId, ...filterParams];

/** Every listed deal of a mode, read once (export), optionally only among some ids. */
export async function readListedDeals(db: Pick<Database, 'getAll'>, mode: DealMode, filters: DealFilters, userId: string | null, now: Date, ids?: readonly string[]): Promise<DealCardRow[]> {
  const filter = dealFilterSql(mode, filters, userId, now);
  const sql = (extra: string) => `SELECT ${CARD_COLUMNS}${FROM_CARDS} WHERE ${filter.where}${extra} ORDER BY d.updatedAt DESC, d.id ASC`;
  if (ids === undefined) return db.getAll<DealCardRow>(sql(''), [IS_DEFAULT, ...filter.params]);
  const rows: DealCardRow[] = [];
  for (const batch of chunked(ids, DEAL_BATCH)) {
    rows.push(...(await db.getAll<DealCardRow>(sql(` AND d.id IN (${placeholders(batch.length)})`), [IS_DEFAULT, ...filter.params, ...batch])));
  }
  return rows;
}

// ---- stage changes -------------------------------------------------------------------------------

export interface MovableDeal {
  id: string;
  stageId: string | null;
  organizationId: string | null;
}

/** Writes a planned stage change: the deal's row, then its activity row, each its own transaction. */
export async function writeStageChange(db: Executor, deal: MovableDeal, change: StageChange, authorName: string | null): Promise<void> {
  const { stageId, stageChangedAt, wonAt, closedAt, updatedAt } = change.deal;
  await db.execute('UPDATE "Deal" SET stageId = ?, stageChangedAt = ?, wonAt = ?, closedAt = ?, updatedAt = ? WHERE id = ?', [
    stageId,
    stageChangedAt,
    wonAt,
    closedAt,
    updatedAt,
    deal.id,
  ]);
  await db.execute(
    'INSERT INTO "DealActivity" (id, type, message, isPinned, authorName, organizationId, dealId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [newId(), change.activity.type, change.activity.message, 0, authorName, deal.organizationId, deal.id, updatedAt],
  );
}

/** Moves one deal; false when it is in that stage already and nothing was written. */
export async function changeStage(db: Executor, deal: MovableDeal, targetId: string, stages: readonly StageRow[], authorName: string | null): Promise<boolean> {
  const change = planStageChange(deal.stageId, targetId, stages, nowText());
  if (!change) return false;
  await writeStageChange(db, deal, change, authorName);
  return true;
}

/** The selected deals of the mode, moved one after the other; gives how many of them there were. */
export async function bulkMove(
  db: Pick<Database, 'execute' | 'getAll'>,
  ids: readonly string[],
  mode: DealMode,
  targetId: string,
  stages: readonly StageRow[],
  authorName: string | null,
): Promise<number> {
  const closed = mode === 'active' ? 'closedAt IS NULL' : 'closedAt IS NOT NULL';
  const deals: MovableDeal[] = [];
  for (const batch of chunked(ids, DEAL_BATCH)) {
    deals.push(...(await db.getAll<MovableDeal>(`SELECT id, stageId, organizationId FROM "Deal" WHERE ${closed} AND id IN (${placeholders(batch.length)})`, batch)));
  }
  for (const deal of deals) await changeStage(db, deal, targetId, stages, authorName);
  return deals.length;
}

// ---- other writes of the board -------------------------------------------------------------------

export async function setLossReason(db: Executor, dealId: string, reason: string | null): Promise<void> {
  await db.execute('UPDATE "Deal" SET lostReason = ?, updatedAt = ? WHERE id = ?', [reason, nowText(), dealId]);
}

/**
 * Makes the deal's project unless one is linked already; gives whether it inserted one. The test
 * and the insert are one statement, so two quick presses cannot both find no project.
 */
export async function createProjectFromDeal(db: Executor, dealId: string): Promise<boolean> {
  const at = nowText();
  const result = await db.execute(
    `INSERT INTO "Project" (id, name, status, progress, budget, budgetCurrency, budgetOriginal, dealId, companyId, contactId, createdAt, updatedAt)
     SELECT ?, d.title, ?, ?, ?, ?, ?, d.id, d.companyId, d.contactId, ?, ?
     FROM "Deal" d WHERE d.id = ? AND NOT EXISTS (SELECT 1 FROM "Project" p WHERE p.dealId = d.id)`,
    [newId(), 'ACTIVE', 0, 0, 'RUB', 0, at, at, dealId],
  );
  return result.rowsAffected > 0;
}

interface FullDeal {
  title: string | null;
  description: string | null;
  comment: string | null;
  budget: number | null;
  budgetCurrency: string | null;
  budgetOriginal: number | null;
  expectedCloseAt: string | null;
  companyId: string | null;
  contactId: string | null;
  customFields: string | null;
  organizationId: string | null;
  pipelineId: string | null;
  stageId: string | null;
  ownerId: string | null;
}

/** Copies a deal with its fields (not its closing, estimate or feed); gives the copy's id, or null when the deal is gone. */
export async function duplicateDeal(db: Pick<Database, 'execute' | 'getOptional'>, dealId: string, authorName: string): Promise<string | null> {
  const deal = await db.getOptional<FullDeal>(
    `SELECT title, description, comment, budget, budgetCurrency, budgetOriginal, expectedCloseAt, companyId, contactId, customFields,
            organizationId, pipelineId, stageId, ownerId FROM "Deal" WHERE id = ?`,
    [dealId],
  );
  if (!deal) return null;
  const id = newId();
  const at = nowText();
  await db.execute(
    `INSERT INTO "Deal" (id, title, description, comment, budget, budgetCurrency, budgetOriginal, expectedCloseAt, companyId, contactId,
       customFields, organizationId, pipelineId, stageId, ownerId, stageChangedAt, createdAt, updatedAt)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      id,
      duplicateTitle(deal.title),
      deal.description,
      deal.comment,
      deal.budget,
      deal.budgetCurrency ?? 'RUB',
      deal.budgetOriginal,
      deal.expectedCloseAt,
      deal.companyId,
      deal.contactId,
      deal.customFields,
      deal.organizationId,
      deal.pipelineId,
      deal.stageId,
      deal.ownerId,
      at,
      at,
      at,
    ],
  );
  await db.execute(
    'INSERT INTO "DealActivity" (id, type, message, isPinned, authorName, organizationId, dealId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [newId(), 'CREATED', `Дублирована из «${deal.title ?? ''}»`, 0, authorName, deal.organizationId, id, at],
  );
  return id;
}

export async function deleteDeal(db: Executor, dealId: string): Promise<void> {
  await db.execute('DELETE FROM "Deal" WHERE id = ?', [dealId]);
}

/** Deletes every id in one write transaction, 200 ids a statement. */
export async function bulkDeleteDeals(db: Pick<Database, 'writeTransaction'>, ids: readonly string[]): Promise<number> {
  await db.writeTransaction(async (tx) => {
    for (const batch of chunked(ids, DEAL_BATCH)) {
      await tx.execute(`DELETE FROM "Deal" WHERE id IN (${placeholders(batch.length)})`, batch);
    }
  });
  return ids.length;
}

export const IMPORT_REFUSAL = 'Нет воронки по умолчанию или пользователя';

/** Imports the deals into the first stage of the default pipeline, in one write transaction. */
export async function importDeals(db: Pick<Database, 'writeTransaction' | 'getOptional'>, deals: readonly ImportedDeal[], ownerId: string | null): Promise<number> {
  if (deals.length === 0) return 0;
  const pipeline = await db.getOptional<PipelineRow>(DEFAULT_PIPELINE_SQL, [IS_DEFAULT]);
  const stage = pipeline ? await db.getOptional<{ id: string }>('SELECT id FROM "Stage" WHERE pipelineId = ? ORDER BY "order" ASC LIMIT 1', [pipeline.id]) : null;
  if (!pipeline || !stage || !ownerId) throw new Error(IMPORT_REFUSAL);
  const at = nowText();
  await db.writeTransaction(async (tx) => {
    for (const deal of deals) {
      await tx.execute(
        `INSERT INTO "Deal" (id, title, description, comment, budget, budgetOriginal, budgetCurrency, stageChangedAt, createdAt, updatedAt,
           organizationId, pipelineId, stageId, ownerId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
        [newId(), deal.title, deal.description, deal.comment, deal.budget, deal.budget, 'RUB', at, at, at, pipeline.organizationId, pipeline.id, stage.id, ownerId],
      );
    }
  });
  return deals.length;
}

// ---- the deal panel ------------------------------------------------------------------------------

export interface FeedRow {
  id: string;
  type: string | null;
  message: string | null;
  isPinned: number | null;
  authorName: string | null;
  createdAt: string | null;
}

export const ITEMS_SQL = 'SELECT id, name, quantity, price, "order" FROM "DealItem" WHERE dealId = ? ORDER BY "order" ASC, name ASC';
export const FEED_SQL =
  'SELECT id, type, message, isPinned, authorName, createdAt FROM "DealActivity" WHERE dealId = ? ORDER BY isPinned DESC, createdAt DESC';
export const LOST_STATE_SQL = 'SELECT st.type AS type, d.lostReason AS lostReason FROM "Deal" d LEFT JOIN "Stage" st ON st.id = d.stageId WHERE d.id = ?';

export const useDealItems = (dealId: string) => useQuery<DealItemRow>(ITEMS_SQL, [dealId]);
export const useDealFeed = (dealId: string) => useQuery<FeedRow>(FEED_SQL, [dealId]);
export const useLostState = (dealId: string) => useQuery<{ type: string | null; lostReason: string | null }>(LOST_STATE_SQL, [dealId]);

export async function addDealItem(
  db: Executor,
  item: { name: string; quantity: number; price: number; order: number; organizationId: string | null; dealId: string },
): Promise<void> {
  await db.execute('INSERT INTO "DealItem" (id, name, quantity, price, "order", organizationId, dealId) VALUES (?, ?, ?, ?, ?, ?, ?)', [
    newId(),
    item.name,
    item.quantity,
    item.price,
    item.order,
    item.organizationId,
    item.dealId,
  ]);
}

export async function removeDealItem(db: Executor, id: string): Promise<void> {
  await db.execute('DELETE FROM "DealItem" WHERE id = ?', [id]);
}

export async function addNote(db: Executor, note: { message: string; authorName: string; organizationId: string | null; dealId: string }): Promise<void> {
  await db.execute(
    'INSERT INTO "DealActivity" (id, type, message, isPinned, authorName, organizationId, dealId, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
    [newId(), 'NOTE', note.message, 0, note.authorName, note.organizationId, note.dealId, nowText()],
  );
}

export async function togglePin(db: Executor, id: string, pinned: boolean): Promise<void> {
  await db.execute('UPDATE "DealActivity" SET isPinned = ? WHERE id = ?', [pinned ? 0 : 1, id]);
}

export async function deleteActivity(db: Executor, id: string): Promise<void> {
  await db.execute('DELETE FROM "DealActivity" WHERE id = ?', [id]);
}

// ---- the team's activity stream ------------------------------------------------------------------

export interface StreamRow {
  id: string;
  type: string | null;
  message: string | null;
  authorName: string | null;
  createdAt: string | null;
  dealId: string | null;
  dealTitle: string | null;
  /** NULL when the deal no longer exists. */
  dealFound: string | null;
}

export const STREAM_SQL = `
SELECT a.id, a.type, a.message, a.authorName, a.createdAt, a.dealId, d.title AS dealTitle, d.id AS dealFound
FROM "DealActivity" a LEFT JOIN "Deal" d ON d.id = a.dealId
ORDER BY a.createdAt DESC
LIMIT 100`;

export const useActivityStream = () => useQuery<StreamRow>(STREAM_SQL);

export interface DealPlace {
  closedAt: string | null;
  stageId: string | null;
  updatedAt: string | null;
}

export async function readDealPlace(db: Pick<Database, 'getOptional'>, dealId: string): Promise<DealPlace | null> {
  return db.getOptional<DealPlace>('SELECT closedAt, stageId, updatedAt FROM "Deal" WHERE id = ?', [dealId]);
}

