// The deal board's pure parts: stage types and what a stage change writes, the stuck and overdue
// rules (also as SQL, since the board filters and counts in the database), the summary sums, the
// card's badges, duplication, import and export, the estimate and the feed.

import { readDecimal } from '../../lib/numbers';
import { ACTIVITY_TYPES, isSystemActivity, labelOf, stageTypeOf, type StageType } from '../../lib/labels';
import { formatMoney, sumByCurrency } from '../../lib/money';
import type { CsvColumn, CsvField } from '../../lib/csv';

// ---- stages ------------------------------------------------------------------------------------

export type { StageType } from '../../lib/labels';
export type DealMode = 'active' | 'closed';

export interface StageRow {
  id: string;
  name: string | null;
  color: string | null;
  order: number | null;
  type: string | null;
  probability: number | null;
}

/** The columns of a mode, in stage order: open stages when active, won and lost ones when closed. */
export function modeColumns(stages: readonly StageRow[], mode: DealMode): StageRow[] {
  return stages.filter((stage) => (stageTypeOf(stage.type) === 'OPEN') === (mode === 'active'));
}

export function firstStageOfType(stages: readonly StageRow[], type: StageType): StageRow | undefined {
  return stages.find((stage) => stageTypeOf(stage.type) === type);
}

export interface StageChange {
  deal: { stageId: string; stageChangedAt: string; wonAt: string | null; closedAt: string | null; updatedAt: string };
  activity: { type: 'WON' | 'LOST' | 'STAGE_CHANGED'; message: string };
  /** The success text of a drop onto the stage's column. */
  toast: string;
}

/**
 * What moving a deal to a stage writes, or null when the target is its stage already. One moment
 * stands for all the fields; the loss reason is not touched.
 */
export function planStageChange(currentStageId: string | null | undefined, targetId: string, stages: readonly StageRow[], now: string): StageChange | null {
  if (currentStageId === targetId) return null;
  const stage = stages.find((candidate) => candidate.id === targetId);
  const type = stageTypeOf(stage?.type);
  const name = stage?.name ?? 'новая стадия';
  return {
    deal: {
      stageId: targetId,
      stageChangedAt: now,
      wonAt: type === 'WON' ? now : null,
      closedAt: type === 'OPEN' ? null : now,
      updatedAt: now,
    },
    activity:
      type === 'WON'
        ? { type: 'WON', message: 'Сделка выиграна' }
        : type === 'LOST'
          ? { type: 'LOST', message: 'Сделка проиграна' }
          : { type: 'STAGE_CHANGED', message: `→ ${name}` },
    toast: type === 'WON' ? 'Сделка выиграна 🎉' : type === 'LOST' ? 'Сделка проиграна' : `→ ${name}`,
  };
}

// ---- stuck and overdue -------------------------------------------------------------------------

export const DAY_MS = 86_400_000;
export const STUCK_DAYS = 14;
/** The "days without movement" badge shows when more than this many whole days have passed. */
export const BADGE_AFTER_DAYS = 7;

/** Whole days since the last stage change, or null when unknown. */
export function daysInStage(stageChangedAt: string | null | undefined, now: Date): number | null {
  if (!stageChangedAt) return null;
  const since = Date.parse(stageChangedAt);
  if (Number.isNaN(since)) return null;
  return Math.floor((now.getTime() - since) / DAY_MS);
}

export function isStuck(stageChangedAt: string | null | undefined, type: StageType, now: Date): boolean {
  if (!stageChangedAt || type !== 'OPEN') return false;
  const since = Date.parse(stageChangedAt);
  return !Number.isNaN(since) && now.getTime() - since >= STUCK_DAYS * DAY_MS;
}

/** Overdue once the expected close day has ended in UTC (23:59:59.999 of its date read in UTC). */
export function isOverdue(expectedCloseAt: string | null | undefined, type: StageType, now: Date): boolean {
  if (!expectedCloseAt || type !== 'OPEN') return false;
  const at = new Date(expectedCloseAt);
  if (Number.isNaN(at.getTime())) return false;
  const endOfDay = Date.UTC(at.getUTCFullYear(), at.getUTCMonth(), at.getUTCDate(), 23, 59, 59, 999);
  return endOfDay < now.getTime();
}

/** The day badge's number: whole days in the stage when more than seven, else null. */
export function dayBadge(stageChangedAt: string | null | undefined, now: Date): number | null {
  const days = daysInStage(stageChangedAt, now);
  return days !== null && days > BADGE_AFTER_DAYS ? days : null;
}

export function probabilityBadge(probability: number | null | undefined): string | null {
  return probability === null || probability === undefined ? null : `${Math.round(probability * 100)}%`;
}

const CLOSE_DAY = new Intl.DateTimeFormat('ru-RU', { day: '2-digit', month: 'short', timeZone: 'UTC' });

/** The expected close date as "05 мар.": the date part of the stored instant. */
export function closeDayText(expectedCloseAt: string): string {
  const at = new Date(expectedCloseAt);
  return Number.isNaN(at.getTime()) ? '' : CLOSE_DAY.format(at);
}

// ---- the board's filters as SQL ----------------------------------------------------------------

export interface DealFilters {
  search: string;
  stuck: boolean;
  overdue: boolean;
  mine: boolean;
}

export const NO_FILTERS: DealFilters = { search: '', stuck: false, overdue: false, mine: false };

export interface SqlFilter {
  where: string;
  params: (string | number | null)[];
}

// SQLite's own case folding covers ASCII only. A GLOB pattern that offers both cases of every
// letter ("*[пП][оО]*") finds "Поставка" for "поставка" without reading the titles into the page.
const GLOB_SPECIAL = new Set(['*', '?', '[', ']']);

/** The GLOB pattern of "contains `needle`", in either case of each letter. */
export function containsPattern(needle: string): string {
  let pattern = '*';
  for (const char of needle) {
    const lower = char.toLowerCase();
    const upper = char.toUpperCase();
    if ([...lower].length === 1 && [...upper].length === 1 && lower !== upper) pattern += `[${lower}${upper}]`;
    else pattern += GLOB_SPECIAL.has(char) ? `[${char}]` : char;
  }
  return `${pattern}*`;
}

/** The open-stage test of the row aliased `st` (the deal's stage among the default pipeline's; none counts as open). */
const OPEN_STAGE = '(st.type IS NULL OR st.type NOT IN (?, ?))';
const CLOSED_TYPES = ['WON', 'LOST'];

/** Stuck deals; the parameters follow with the cut-off instant. */
export const stuckSql = (stuckBefore: string): SqlFilter => ({
  where: `(d.stageChangedAt IS NOT NULL AND ${OPEN_STAGE} AND julianday(d.stageChangedAt) <= julianday(?))`,
  params: [...CLOSED_TYPES, stuckBefore],
});

/** Overdue deals: the UTC date of the expected close is before today's UTC date. */
export const overdueSql = (today: string): SqlFilter => ({
  where: `(d.expectedCloseAt IS NOT NULL AND ${OPEN_STAGE} AND date(d.expectedCloseAt) < ?)`,
  params: [...CLOSED_TYPES, today],
});

/** The cut-off instant of the stuck rule and the UTC day before which a close date is overdue. */
export function filterMoments(now: Date): { stuckBefore: string; today: string } {
  return { stuckBefore: new Date(now.getTime() - STUCK_DAYS * DAY_MS).toISOString(), today: now.toISOString().slice(0, 10) };
}

/**
 * The WHERE clause of the listed deals of a mode, over `"Deal" d`, `"Company" co` and the stage
 * `st` of the default pipeline.
 */
export function dealFilterSql(mode: DealMode, filters: DealFilters, userId: string | null, now: Date): SqlFilter {
  const parts = [mode === 'active' ? 'd.closedAt IS NULL' : 'd.closedAt IS NOT NULL'];
  const params: (string | number | null)[] = [];
  const add = (filter: SqlFilter) => {
    parts.push(filter.where);
    params.push(...filter.params);
  };
  const needle = filters.search.trim().toLowerCase();
  if (needle !== '') {
    const pattern = containsPattern(needle);
    add({ where: '(d.title GLOB ? OR co.name GLOB ?)', params: [pattern, pattern] });
  }
  const { stuckBefore, today } = filterMoments(now);
  if (filters.stuck) add(stuckSql(stuckBefore));
  if (filters.overdue) add(overdueSql(today));
  if (filters.mine) {
    parts.push('d.ownerId = ?');
    params.push(userId);
  }
  return { where: parts.join(' AND '), params };
}

// ---- sums --------------------------------------------------------------------------------------

/** One group of listed deals: a stage and a currency, with counts and sums made in SQL. */
export interface DealGroup {
  stageId: string | null;
  currency: string;
  n: number;
  total: number | null;
  weighted: number | null;
  /** The newest `updatedAt` of the group: currencies are listed in the order they first occur. */
  latest: string | null;
}

export interface Sums {
  count: number;
  sum: string;
  forecast: string;
}

/** Count, sum and weighted forecast of the groups, per currency in order of first occurrence. */
export function sumsOfGroups(groups: readonly DealGroup[]): Sums {
  const byCurrency = new Map<string, { total: number; weighted: number; latest: string }>();
  let count = 0;
  for (const group of groups) {
    count += group.n;
    const entry = byCurrency.get(group.currency) ?? { total: 0, weighted: 0, latest: '' };
    entry.total += group.total ?? 0;
    entry.weighted += group.weighted ?? 0;
    if ((group.latest ?? '') > entry.latest) entry.latest = group.latest ?? '';
    byCurrency.set(group.currency, entry);
  }
  const ordered = [...byCurrency.entries()].sort((a, b) => (a[1].latest < b[1].latest ? 1 : a[1].latest > b[1].latest ? -1 : 0));
  return {
    count,
    sum: sumByCurrency(ordered.map(([currency, entry]) => ({ budget: entry.total, budgetCurrency: currency }))),
    forecast: sumByCurrency(ordered.map(([currency, entry]) => ({ budget: entry.weighted, budgetCurrency: currency }))),
  };
}

export function summaryLine(mode: DealMode, sums: Sums): string {
  const head = `${mode === 'active' ? 'Открытых' : 'Закрытых'}: ${sums.count} · сумма ${sums.sum}`;
  return mode === 'active' ? `${head} · прогноз ≈ ${sums.forecast}` : head;
}

// ---- the card ----------------------------------------------------------------------------------

/** A deal as a card shows it (read per column, a window at a time). */
export interface DealCardRow {
  id: string;
  title: string | null;
  budget: number | null;
  budgetCurrency: string | null;
  stageId: string | null;
  stageChangedAt: string | null;
  expectedCloseAt: string | null;
  organizationId: string | null;
  companyId: string | null;
  contactId: string | null;
  ownerId: string | null;
  ownerName: string | null;
  companyName: string | null;
  contactName: string | null;
}

export const cardMoney = (deal: Pick<DealCardRow, 'budget' | 'budgetCurrency'>) => formatMoney(deal.budget, deal.budgetCurrency);

// ---- duplicate ---------------------------------------------------------------------------------

export const TITLE_LIMIT = 200;

/** The copy's title: the prefix and the old title, cut to 200 characters. */
export function duplicateTitle(title: string | null | undefined): string {
  return `Копия — ${title ?? ''}`.slice(0, TITLE_LIMIT);
}

// ---- loss reasons ------------------------------------------------------------------------------

export const LOSS_REASONS = ['Цена', 'Ушли к конкуренту', 'Нет бюджета', 'Не выходят на связь', 'Не вовремя'] as const;

/** The stored reason: trimmed, NULL when empty. */
export function lossReasonValue(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

// ---- export and import -------------------------------------------------------------------------

export const EXPORT_COLUMNS: CsvColumn[] = [
  { key: 'title', label: 'Название' },
  { key: 'budget', label: 'Бюджет' },
  { key: 'currency', label: 'Валюта' },
  { key: 'company', label: 'Компания' },
  { key: 'owner', label: 'Ответственный' },
  { key: 'stage', label: 'Стадия' },
];

export function exportRows(deals: readonly DealCardRow[], stages: readonly StageRow[]) {
  const names = new Map(stages.map((stage) => [stage.id, stage.name ?? '']));
  return deals.map((deal) => ({
    title: deal.title ?? '',
    budget: deal.budget ?? '',
    currency: deal.budgetCurrency ?? 'RUB',
    company: deal.companyName ?? '',
    owner: deal.ownerName ?? '',
    stage: (deal.stageId && names.get(deal.stageId)) ?? '',
  }));
}

export const IMPORT_FIELDS: CsvField[] = [
  { key: 'title', label: 'Название' },
  { key: 'budget', label: 'Бюджет' },
  { key: 'description', label: 'Описание' },
  { key: 'comment', label: 'Комментарий' },
];

export interface ImportedDeal {
  title: string;
  description: string | null;
  comment: string | null;
  budget: number | null;
}

/** An imported budget: blanks removed, the first comma a point; blank or not finite is NULL. */
export function importBudget(text: string | undefined): number | null {
  return readDecimal(text);
}

/** The rows an import writes: those with a title, their texts trimmed (NULL when empty). */
export function importedDeals(records: readonly Record<string, string>[]): ImportedDeal[] {
  const orNull = (text: string | undefined) => {
    const trimmed = (text ?? '').trim();
    return trimmed === '' ? null : trimmed;
  };
  return records
    .filter((record) => (record.title ?? '').trim() !== '')
    .map((record) => ({
      title: record.title.trim(),
      description: orNull(record.description),
      comment: orNull(record.comment),
      budget: importBudget(record.budget),
    }));
}

// ---- the estimate ------------------------------------------------------------------------------

export interface DealItemRow {
  id: string;
  name: string | null;
  quantity: number | null;
  price: number | null;
  order: number | null;
}

/** A typed quantity: rounded, at least 1; 0 or text that is no number gives 1. */
export function readQuantity(text: string): number {
  const value = Math.round(Number(text));
  return Number.isFinite(value) && value >= 1 ? value : 1;
}

/** A typed price: its first comma a point; text that does not read gives 0. */
export function readPrice(text: string): number {
  if (text.trim() === '') return 0;
  const value = Number(text.replace(',', '.'));
  return Number.isFinite(value) ? value : 0;
}

export function estimateTotal(items: readonly Pick<DealItemRow, 'quantity' | 'price'>[]): number {
  return items.reduce((total, item) => total + (item.quantity ?? 1) * (item.price ?? 0), 0);
}

const WHOLE = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
export const formatWhole = (value: number) => WHOLE.format(value);

// ---- the feed ----------------------------------------------------------------------------------

export { isSystemActivity, stageTypeOf };

/** The label of an activity type; an unknown type is named by its own text. */
export function activityLabel(type: string | null | undefined): string {
  return labelOf(ACTIVITY_TYPES, type);
}

const MOMENT = new Intl.DateTimeFormat('ru-RU', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });

/** A feed moment as "05.03, 14:30"; an unreadable one as nothing. */
export function momentText(value: string | null | undefined): string {
  if (!value) return '';
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '' : MOMENT.format(at);
}
