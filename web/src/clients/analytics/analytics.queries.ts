// The six reports, one watched SQL query each (conversion has three small ones). Only the
// conversion, loss-reason and lead-source queries take the period start.

import type { CurrencySum } from '../../lib/money';
import { useQuery } from '../../store/useQuery';
import type { MonthCurrencyRow } from './analytics.logic';

export const FUNNEL_PIPELINE_SQL = `SELECT id FROM "Pipeline" ORDER BY isDefault DESC, "order" ASC LIMIT 1`;
export const FUNNEL_SQL = `SELECT s.name AS name, s."order" AS "order", COUNT(d.id) AS n
  FROM "Stage" s LEFT JOIN "Deal" d ON d."stageId" = s.id AND d."closedAt" IS NULL
  WHERE s."pipelineId" = ? GROUP BY s.id ORDER BY s."order" ASC`;
export const CONVERSION_SQL = `SELECT
    SUM(CASE WHEN "wonAt" IS NOT NULL THEN 1 ELSE 0 END) AS won,
    SUM(CASE WHEN "closedAt" IS NOT NULL AND "wonAt" IS NULL THEN 1 ELSE 0 END) AS lost
  FROM "Deal" WHERE COALESCE("wonAt", "closedAt") >= ?`;
export const WON_SUMS_SQL = `SELECT "budgetCurrency" AS currency, SUM(budget) AS sum FROM "Deal"
  WHERE "wonAt" IS NOT NULL AND "wonAt" >= ? GROUP BY "budgetCurrency"`;
export const AVERAGE_CYCLE_SQL = `SELECT COUNT(*) AS n,
    AVG(julianday(substr("wonAt", 1, 19)) - julianday(substr("createdAt", 1, 19))) AS days
  FROM "Deal" WHERE "wonAt" IS NOT NULL AND "wonAt" >= ?`;
export const LOSS_REASONS_SQL = `SELECT COALESCE(NULLIF(TRIM("lostReason"), ''), '— не указана —') AS reason, COUNT(*) AS n,
    SUM(CASE WHEN "budgetCurrency" = 'RUB' THEN budget ELSE 0 END) AS roubles
  FROM "Deal" WHERE "closedAt" IS NOT NULL AND "wonAt" IS NULL AND "closedAt" >= ?
  GROUP BY reason ORDER BY n DESC LIMIT 6`;
export const REVENUE_BY_MONTH_SQL = `SELECT strftime('%Y-%m', "wonAt") AS month, "budgetCurrency" AS currency, SUM(budget) AS sum
  FROM "Deal" WHERE "wonAt" IS NOT NULL GROUP BY month, "budgetCurrency" ORDER BY month DESC`;
export const LEADS_BY_SOURCE_SQL = `SELECT COALESCE(NULLIF(TRIM(source), ''), '— не указан —') AS source, COUNT(*) AS n,
    SUM(CASE WHEN status = 'CONVERTED' THEN 1 ELSE 0 END) AS converted
  FROM "Lead" WHERE "createdAt" >= ? GROUP BY 1 ORDER BY n DESC LIMIT 6`;
export const TIME_BY_PROJECT_SQL = `SELECT COALESCE(p.name, '— без проекта —') AS name, SUM(tl."durationSeconds") AS seconds
  FROM "TimeLog" tl LEFT JOIN "Task" t ON t.id = tl."taskId" LEFT JOIN "Project" p ON p.id = t."projectId"
  GROUP BY p.id ORDER BY seconds DESC LIMIT 6`;

export interface FunnelRow {
  name: string | null;
  order: number | null;
  n: number;
}
export interface ReasonRow {
  reason: string;
  n: number;
  roubles: number | null;
}
export interface SourceRow {
  source: string;
  n: number;
  converted: number;
}
export interface ProjectTimeRow {
  name: string;
  seconds: number | null;
}

export function useAnalytics(start: string) {
  const pipeline = useQuery<{ id: string }>(FUNNEL_PIPELINE_SQL);
  const funnel = useQuery<FunnelRow>(FUNNEL_SQL, [pipeline.data[0]?.id ?? null]);
  const conversion = useQuery<{ won: number | null; lost: number | null }>(CONVERSION_SQL, [start]).data[0];
  const cycle = useQuery<{ n: number; days: number | null }>(AVERAGE_CYCLE_SQL, [start]).data[0];
  return {
    loading: pipeline.isLoading || funnel.isLoading,
    funnel: funnel.data,
    won: Number(conversion?.won ?? 0),
    lost: Number(conversion?.lost ?? 0),
    wonSums: useQuery<CurrencySum>(WON_SUMS_SQL, [start]).data,
    cycleDays: cycle && cycle.n > 0 && cycle.days !== null ? Math.round(cycle.days) : null,
    reasons: useQuery<ReasonRow>(LOSS_REASONS_SQL, [start]).data,
    revenue: useQuery<MonthCurrencyRow>(REVENUE_BY_MONTH_SQL).data,
    sources: useQuery<SourceRow>(LEADS_BY_SOURCE_SQL, [start]).data,
    time: useQuery<ProjectTimeRow>(TIME_BY_PROJECT_SQL).data,
  };
}
