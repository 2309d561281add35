// The dashboard's watched queries. Every figure is an aggregate or a short list computed in
// SQL, so the page costs the same with ten deals or a hundred thousand.

import type { CurrencySum } from '../../lib/money';
import { useQuery } from '../../store/useQuery';
import type { ReferenceInstants } from './dashboard.logic';

export const MY_REVENUE_SQL = `SELECT SUM(budget) AS sum FROM "Deal"
  WHERE "ownerId" = ? AND "wonAt" IS NOT NULL AND "wonAt" >= ? AND "budgetCurrency" = 'RUB'`;
export const GOAL_SQL = `SELECT "monthlyRevenueGoal" AS goal FROM "User" WHERE id = ?`;
export const OPEN_DEALS_SQL = `SELECT COUNT(*) AS n FROM "Deal" WHERE "closedAt" IS NULL`;
export const OPEN_DEAL_SUMS_SQL = `SELECT "budgetCurrency" AS currency, SUM(budget) AS sum FROM "Deal"
  WHERE "closedAt" IS NULL GROUP BY "budgetCurrency"`;
export const OPEN_TASKS_SQL = `SELECT COUNT(*) AS n FROM "Task" WHERE status != 'DONE'`;
export const NEW_LEADS_SQL = `SELECT COUNT(*) AS n FROM "Lead" WHERE status = 'NEW'`;
export const WON_THIS_MONTH_SQL = `SELECT "budgetCurrency" AS currency, SUM(budget) AS sum FROM "Deal"
  WHERE "wonAt" IS NOT NULL AND "wonAt" >= ? GROUP BY "budgetCurrency"`;
export const FORECAST_SQL = `SELECT d."budgetCurrency" AS currency, SUM(d.budget * COALESCE(s.probability, 0)) AS sum
  FROM "Deal" d JOIN "Stage" s ON s.id = d."stageId"
  WHERE d."closedAt" IS NULL GROUP BY d."budgetCurrency"`;
export const DUE_TASKS_SQL = `SELECT t.id, t.title, t."dueDate" AS "dueDate", p.name AS "projectName"
  FROM "Task" t LEFT JOIN "Project" p ON p.id = t."projectId"
  WHERE t.status != 'DONE' AND t."parentId" IS NULL AND t."dueDate" IS NOT NULL AND t."dueDate" < ?
  ORDER BY t."dueDate" ASC LIMIT 8`;
export const CLOSING_SOON_SQL = `SELECT id, title, "expectedCloseAt", budget, "budgetCurrency" FROM "Deal"
  WHERE "closedAt" IS NULL AND "expectedCloseAt" IS NOT NULL AND "expectedCloseAt" < ?
  ORDER BY "expectedCloseAt" ASC LIMIT 6`;
export const STALE_DEALS_SQL = `SELECT d.id, d.title, s.name AS "stageName",
    CAST(julianday('now') - julianday(d."stageChangedAt") AS INTEGER) AS days
  FROM "Deal" d LEFT JOIN "Stage" s ON s.id = d."stageId"
  WHERE d."closedAt" IS NULL AND d."stageChangedAt" IS NOT NULL AND d."stageChangedAt" < ?
  ORDER BY d."stageChangedAt" ASC LIMIT 6`;
export const RECENT_DEALS_SQL = `SELECT d.id, d.title, c.name AS "companyName"
  FROM "Deal" d LEFT JOIN "Company" c ON c.id = d."companyId"
  WHERE d."closedAt" IS NULL ORDER BY d."updatedAt" DESC LIMIT 5`;
export const NEWEST_LEADS_SQL = `SELECT id, name, email FROM "Lead" WHERE status = 'NEW' ORDER BY "createdAt" DESC LIMIT 5`;

export interface DueTask {
  id: string;
  title: string | null;
  dueDate: string;
  projectName: string | null;
}
export interface ClosingDeal {
  id: string;
  title: string | null;
  expectedCloseAt: string;
  budget: number | null;
  budgetCurrency: string | null;
}
export interface StaleDeal {
  id: string;
  title: string | null;
  stageName: string | null;
  days: number | null;
}
export interface RecentDeal {
  id: string;
  title: string | null;
  companyName: string | null;
}
export interface NewLead {
  id: string;
  name: string | null;
  email: string | null;
}

const count = (rows: readonly { n: number | null }[]) => Number(rows[0]?.n ?? 0);

export function useDashboard(userId: string | null, at: ReferenceInstants) {
  const openDeals = useQuery<{ n: number }>(OPEN_DEALS_SQL);
  const revenue = useQuery<{ sum: number | null }>(MY_REVENUE_SQL, [userId, at.monthStart]);
  const goal = useQuery<{ goal: number | null }>(GOAL_SQL, [userId]);
  return {
    loading: openDeals.isLoading,
    openDeals: count(openDeals.data),
    openDealSums: useQuery<CurrencySum>(OPEN_DEAL_SUMS_SQL).data,
    openTasks: count(useQuery<{ n: number }>(OPEN_TASKS_SQL).data),
    newLeads: count(useQuery<{ n: number }>(NEW_LEADS_SQL).data),
    wonThisMonth: useQuery<CurrencySum>(WON_THIS_MONTH_SQL, [at.monthStart]).data,
    forecast: useQuery<CurrencySum>(FORECAST_SQL).data,
    revenue: revenue.data[0]?.sum ?? 0,
    goal: goal.data[0]?.goal ?? 0,
    dueTasks: useQuery<DueTask>(DUE_TASKS_SQL, [at.tomorrowStart]).data,
    closingSoon: useQuery<ClosingDeal>(CLOSING_SOON_SQL, [at.weekAhead]).data,
    staleDeals: useQuery<StaleDeal>(STALE_DEALS_SQL, [at.weekAgo]).data,
    recentDeals: useQuery<RecentDeal>(RECENT_DEALS_SQL).data,
    newestLeads: useQuery<NewLead>(NEWEST_LEADS_SQL).data,
  };
}
