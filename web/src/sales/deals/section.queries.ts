// What the deals section hands to the frame: the palette's search and quick create, which
// puts a deal into the first stage of the default pipeline.

import { readDecimal } from '../../lib/numbers';
import { SEARCH_HEAD, defineQuickCreate, QuickCreateRefusal, type SectionSearch } from '../../frame/section';
import { useDatabase } from '../../store/databaseContext';
import { useQuery } from '../../store/useQuery';

export const dealsSearch: SectionSearch = {
  rank: 1,
  tag: 'Сделки',
  sql: `SELECT id, title AS label, NULL AS secondary FROM "Deal"
    WHERE "closedAt" IS NULL AND title LIKE ?
    ORDER BY "updatedAt" DESC, id LIMIT 5`,
  // The first SEARCH_HEAD open deals newest first if five of them match, else through the index
  // (SEARCH_HEAD in frame/section.ts).
  indexed: `WITH head AS MATERIALIZED (SELECT d.id, d.title AS label, NULL AS secondary
      FROM (SELECT rowid FROM "Deal" WHERE "closedAt" IS NULL ORDER BY "updatedAt" DESC, id LIMIT ${SEARCH_HEAD}) h
        CROSS JOIN "Deal" d ON d.rowid = h.rowid
      WHERE d.title LIKE ? LIMIT 5)
    SELECT * FROM head WHERE (SELECT count(*) FROM head) = 5
    UNION ALL
    SELECT * FROM (SELECT d.id, d.title AS label, NULL AS secondary
      FROM velmora_search_deal(velmora_search(?)) s CROSS JOIN "Deal" d ON d.rowid = s.rowid
      WHERE (SELECT count(*) FROM head) < 5 AND d."closedAt" IS NULL AND d.title LIKE ?
      ORDER BY d."updatedAt" DESC, d.id LIMIT 5)`,
};

export const DEFAULT_PIPELINE_SQL = 'SELECT id, "organizationId" FROM "Pipeline" WHERE isDefault = 1 LIMIT 1';
export const FIRST_STAGE_SQL = 'SELECT id FROM "Stage" WHERE "pipelineId" = ? ORDER BY "order" LIMIT 1';

export interface DealDefaults {
  pipeline: { id: string; organizationId: string | null } | null;
  stageId: string | null;
}

/**
 * A budget as typed: blanks removed (the thousands separators of "1 500,50" included), the first
 * comma read as the decimal point. Blank or not a finite number gives null.
 */
export function parseBudget(text: string): number | null {
  return readDecimal(text);
}

type Pipeline = { id: string; organizationId: string | null };

/** Keeps the default pipeline and its first stage ready, so that a deal is made without waiting. */
function useDealDefaults(): () => Promise<DealDefaults> {
  const database = useDatabase();
  const pipelineQuery = useQuery<Pipeline>(DEFAULT_PIPELINE_SQL);
  const pipeline = pipelineQuery.data[0] ?? null;
  const stageQuery = useQuery<{ id: string }>(FIRST_STAGE_SQL, [pipeline?.id ?? null]);
  // A deal submitted before the two queries have answered reads the same rows at once, rather
  // than being refused for want of a pipeline that is there.
  return async () => {
    if (!pipelineQuery.isLoading && !stageQuery.isLoading) return { pipeline, stageId: stageQuery.data[0]?.id ?? null };
    const found = await database.getOptional<Pipeline>(DEFAULT_PIPELINE_SQL);
    const stage = found ? await database.getOptional<{ id: string }>(FIRST_STAGE_SQL, [found.id]) : null;
    return { pipeline: found, stageId: stage?.id ?? null };
  };
}

export const dealsQuickCreate = defineQuickCreate<DealDefaults>({
  command: { id: 'new-deal', label: 'Новая сделка', keywords: 'создать добавить сделка new deal' },
  form: {
    title: 'Новая сделка',
    placeholder: 'Название',
    second: { placeholder: 'Бюджет, ₽ (необязательно)', type: 'text', inputMode: 'decimal' },
  },
  usePrepared: useDealDefaults,
  async create(database, { first, second, id, now, user, prepared }) {
    const { pipeline, stageId } = prepared;
    const ownerId = user?.id || null;
    if (!pipeline || !stageId || !ownerId) throw new QuickCreateRefusal('Нет воронки по умолчанию');
    const budget = parseBudget(second);
    await database.execute(
      `INSERT INTO "Deal" (id, title, budget, "budgetOriginal", "budgetCurrency", "stageChangedAt",
         "organizationId", "pipelineId", "stageId", "ownerId", "createdAt", "updatedAt")
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [id, first.trim(), budget, budget, 'RUB', now, pipeline.organizationId, pipeline.id, stageId, ownerId, now, now],
    );
  },
});
