// The value sets of the stored records with their Russian labels, in the order the views offer
// them. A stored code without a label (one that arrived through sync) is shown as the code itself
// unless a view says otherwise; `labelOf` does exactly that.

export interface Choice<T extends string = string> {
  code: T;
  label: string;
}

/** Colour names of the theme used for labels and badges. */
export type Tone = 'muted' | 'sky' | 'violet' | 'emerald' | 'green' | 'amber' | 'rose' | 'blue';

/** The label of `code` in `set`, else the code itself, else an empty text for NULL. */
export function labelOf(set: readonly Choice[], code: string | null | undefined): string {
  if (code === null || code === undefined) return '';
  return set.find((choice) => choice.code === code)?.label ?? code;
}

function codesOf<T extends string>(set: readonly Choice<T>[]): (value: unknown) => value is T {
  const codes = new Set<string>(set.map((choice) => choice.code));
  return (value: unknown): value is T => typeof value === 'string' && codes.has(value);
}

// ---- tasks ---------------------------------------------------------------------------------------

export type TaskStatus = 'TODO' | 'IN_PROGRESS' | 'IN_REVIEW' | 'DONE';
export type TaskPriority = 'LOW' | 'MEDIUM' | 'HIGH' | 'URGENT';

/** New tasks start at TODO. */
export const TASK_STATUSES: readonly Choice<TaskStatus>[] = [
  { code: 'TODO', label: 'К выполнению' },
  { code: 'IN_PROGRESS', label: 'В работе' },
  { code: 'IN_REVIEW', label: 'На проверке' },
  { code: 'DONE', label: 'Готово' },
];

/** New tasks start at MEDIUM. */
export const TASK_PRIORITIES: readonly Choice<TaskPriority>[] = [
  { code: 'LOW', label: 'Низкий' },
  { code: 'MEDIUM', label: 'Средний' },
  { code: 'HIGH', label: 'Высокий' },
  { code: 'URGENT', label: 'Срочно' },
];

/**
 * The priorities as the automation rules offer them as conditions. The rule editor calls the
 * highest one "Срочный", not "Срочно" as the task views do; keep the two tables apart.
 */
export const AUTOMATION_PRIORITIES: readonly Choice<TaskPriority>[] = [
  { code: 'LOW', label: 'Низкий' },
  { code: 'MEDIUM', label: 'Средний' },
  { code: 'HIGH', label: 'Высокий' },
  { code: 'URGENT', label: 'Срочный' },
];

export const isTaskStatus = codesOf(TASK_STATUSES);
export const isTaskPriority = codesOf(TASK_PRIORITIES);

// ---- projects ------------------------------------------------------------------------------------

export type ProjectStatus = 'ACTIVE' | 'ON_HOLD' | 'COMPLETED' | 'ARCHIVED';

export const PROJECT_STATUSES: readonly (Choice<ProjectStatus> & { color: string })[] = [
  { code: 'ACTIVE', label: 'Активен', color: '#10b981' },
  { code: 'ON_HOLD', label: 'Пауза', color: '#f59e0b' },
  { code: 'COMPLETED', label: 'Завершён', color: '#0ea5e9' },
  { code: 'ARCHIVED', label: 'Архив', color: '#94a3b8' },
];

export const isProjectStatus = codesOf(PROJECT_STATUSES);

/** A project without a status is an active one wherever it is shown. */
export function projectStatusLabel(code: string | null | undefined): string {
  return labelOf(PROJECT_STATUSES, code ?? 'ACTIVE');
}

// ---- deals ---------------------------------------------------------------------------------------

export type StageType = 'OPEN' | 'WON' | 'LOST';

/** The types of a pipeline stage; the type of its stage decides whether a deal is open, won or lost. */
export const STAGE_TYPES: readonly Choice<StageType>[] = [
  { code: 'OPEN', label: 'В работе' },
  { code: 'WON', label: 'Выиграна' },
  { code: 'LOST', label: 'Проиграна' },
];

export const isStageType = codesOf(STAGE_TYPES);

/** A stage type that is missing or unknown counts as an open one. */
export function stageTypeOf(type: string | null | undefined): StageType {
  return isStageType(type) ? type : 'OPEN';
}

/**
 * The state of a deal as its columns say: closed exactly when `closedAt` is set, won exactly when
 * `wonAt` is set, lost when closed and not won. Its labels are those of the stage types.
 */
export function dealState(deal: { wonAt: string | null; closedAt: string | null }): StageType {
  if (deal.wonAt) return 'WON';
  if (deal.closedAt) return 'LOST';
  return 'OPEN';
}

export type ActivityType = 'CREATED' | 'STAGE_CHANGED' | 'WON' | 'LOST' | 'NOTE';

/** The types of a deal's feed entries, with the tone of their icon. */
export const ACTIVITY_TYPES: readonly (Choice<ActivityType> & { tone: Tone })[] = [
  { code: 'CREATED', label: 'Создана', tone: 'sky' },
  { code: 'STAGE_CHANGED', label: 'Смена стадии', tone: 'violet' },
  { code: 'WON', label: 'Выиграна', tone: 'emerald' },
  { code: 'LOST', label: 'Проиграна', tone: 'rose' },
  { code: 'NOTE', label: 'Заметка', tone: 'muted' },
];

const SYSTEM_ACTIVITIES = new Set<string>(['CREATED', 'STAGE_CHANGED', 'WON', 'LOST']);

/** Entries written by the stage flow and by creation; every other type is a note. */
export function isSystemActivity(type: string | null | undefined): boolean {
  return type !== null && type !== undefined && SYSTEM_ACTIVITIES.has(type);
}

/** The tone of an activity type; an unknown type is muted. */
export function activityTone(type: string | null | undefined): Tone {
  return ACTIVITY_TYPES.find((choice) => choice.code === type)?.tone ?? 'muted';
}

// ---- leads ---------------------------------------------------------------------------------------

export type LeadSource = 'WEBSITE' | 'TELEGRAM' | 'WHATSAPP' | 'EMAIL' | 'PHONE' | 'SOCIAL' | 'ADS' | 'REFERRAL' | 'OTHER';
export type LeadStatus = 'NEW' | 'QUALIFIED' | 'CONVERTED' | 'REJECTED';

export const LEAD_SOURCES: readonly Choice<LeadSource>[] = [
  { code: 'WEBSITE', label: 'Сайт' },
  { code: 'TELEGRAM', label: 'Телеграм' },
  { code: 'WHATSAPP', label: 'WhatsApp' },
  { code: 'EMAIL', label: 'Email' },
  { code: 'PHONE', label: 'Звонок' },
  { code: 'SOCIAL', label: 'Соцсети' },
  { code: 'ADS', label: 'Реклама' },
  { code: 'REFERRAL', label: 'Рекомендация' },
  { code: 'OTHER', label: 'Другое' },
];

/** New leads start at NEW; the navigation counts those. */
export const LEAD_STATUSES: readonly Choice<LeadStatus>[] = [
  { code: 'NEW', label: 'Новый' },
  { code: 'QUALIFIED', label: 'Квалифицирован' },
  { code: 'CONVERTED', label: 'Конвертирован' },
  { code: 'REJECTED', label: 'Отклонён' },
];

export const isLeadSource = codesOf(LEAD_SOURCES);
export const isLeadStatus = codesOf(LEAD_STATUSES);

/**
 * The source as the feed entry of a converted lead names it, a shorter table than the list's:
 * e-mail, WhatsApp and "other" (also a missing source) keep a label, every other source is "Лид".
 */
export function leadSourceFeedLabel(source: string | null | undefined): string {
  switch (source ?? 'OTHER') {
    case 'EMAIL':
      return 'Email';
    case 'WHATSAPP':
      return 'WhatsApp';
    case 'OTHER':
      return 'Другое';
    default:
      return 'Лид';
  }
}

// ---- invoices ------------------------------------------------------------------------------------

export type InvoiceStatus = 'DRAFT' | 'SENT' | 'PARTIALLY_PAID' | 'PAID' | 'OVERDUE';

export const INVOICE_STATUSES: readonly (Choice<InvoiceStatus> & { tone: Tone })[] = [
  { code: 'DRAFT', label: 'Черновик', tone: 'muted' },
  { code: 'SENT', label: 'Отправлен', tone: 'sky' },
  { code: 'PARTIALLY_PAID', label: 'Частично оплачен', tone: 'amber' },
  { code: 'PAID', label: 'Оплачен', tone: 'green' },
  { code: 'OVERDUE', label: 'Просрочен', tone: 'rose' },
];

export const isInvoiceStatus = codesOf(INVOICE_STATUSES);

// ---- roles ---------------------------------------------------------------------------------------

export type Role = 'OWNER' | 'ADMIN' | 'MANAGER' | 'EXECUTOR' | 'PROJECT_MEMBER';

/** The roles of a workspace member as the dashboard and the team section name them. */
export const ROLES: readonly Choice<Role>[] = [
  { code: 'OWNER', label: 'Владелец' },
  { code: 'ADMIN', label: 'Администратор' },
  { code: 'MANAGER', label: 'Менеджер' },
  { code: 'EXECUTOR', label: 'Исполнитель' },
  { code: 'PROJECT_MEMBER', label: 'Участник проекта' },
];

/**
 * The role table of the settings profile. It differs from ROLES: it knows a MEMBER role
 * ("Сотрудник") and not EXECUTOR, which the settings view shows as its code. Keep them apart.
 */
export const SETTINGS_ROLES: readonly Choice[] = [
  { code: 'OWNER', label: 'Владелец' },
  { code: 'ADMIN', label: 'Администратор' },
  { code: 'MANAGER', label: 'Менеджер' },
  { code: 'MEMBER', label: 'Сотрудник' },
  { code: 'PROJECT_MEMBER', label: 'Участник проекта' },
];
