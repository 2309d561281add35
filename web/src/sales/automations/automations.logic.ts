// Automation rules: the texts of the list, and the editor's form as it is read from a stored rule,
// checked and written back. The server runs the rules; this client only stores them.

import { readDecimal } from '../../lib/numbers';
import { AUTOMATION_PRIORITIES, TASK_STATUSES } from '../../lib/labels';

export type TriggerType = 'TASK_STATUS_CHANGED' | 'DEAL_STAGE_CHANGED';
export type ActionType = 'ASSIGN_TASK' | 'NOTIFY_USER' | 'CREATE_FOLLOW_UP_REMINDER';

interface Choice<T extends string> {
  code: T;
  label: string;
}

export const TRIGGER_TYPES: readonly Choice<TriggerType>[] = [
  { code: 'TASK_STATUS_CHANGED', label: 'Задача → статус' },
  { code: 'DEAL_STAGE_CHANGED', label: 'Сделка → стадия' },
];

export const ACTION_TYPES: readonly Choice<ActionType>[] = [
  { code: 'ASSIGN_TASK', label: 'Назначить задачу' },
  { code: 'NOTIFY_USER', label: 'Уведомить' },
  { code: 'CREATE_FOLLOW_UP_REMINDER', label: 'Follow-up напоминание' },
];

/** The task statuses a task rule can wait for. */
export const RULE_TASK_STATUSES = TASK_STATUSES;

/** The priorities a task rule can be limited to, in the order offered. */
export const RULE_PRIORITIES = AUTOMATION_PRIORITIES;

export interface RuleListRow {
  id: string;
  name: string | null;
  isActive: number | null;
  triggerType: string | null;
  triggerValue: string | null;
  actionType: string | null;
  /** The name of the stage whose id is the trigger value, when there is one. */
  stageName: string | null;
}

export interface StoredRule {
  id: string;
  name: string | null;
  isActive: number | null;
  triggerType: string | null;
  triggerValue: string | null;
  actionType: string | null;
  actionUserId: string | null;
  actionConfig: string | null;
  conditions: string | null;
}

// ---- the list -----------------------------------------------------------------------------------

/** A rule runs unless it is switched off; a rule without the mark counts as active. */
export function isRuleActive(isActive: number | null | undefined): boolean {
  return isActive !== 0;
}

/** What the list's switch writes: an active rule goes off, any other comes on. */
export function toggledActive(isActive: number | null | undefined): 0 | 1 {
  return isRuleActive(isActive) ? 0 : 1;
}

function labelOf(set: readonly Choice<string>[], code: string | null): string {
  if (code === null || code === '') return '—';
  return set.find((entry) => entry.code === code)?.label ?? code;
}

export interface RuleSummary {
  trigger: string;
  /** Shown in bold. */
  value: string;
  action: string;
}

export function ruleSummary(rule: Pick<RuleListRow, 'triggerType' | 'triggerValue' | 'actionType' | 'stageName'>): RuleSummary {
  const stored = rule.triggerValue === null || rule.triggerValue === '' ? null : rule.triggerValue;
  let value: string;
  if (rule.triggerType === 'DEAL_STAGE_CHANGED') value = rule.stageName ?? stored ?? '—';
  else if (rule.triggerType === 'TASK_STATUS_CHANGED') value = stored === null ? '—' : labelOf(RULE_TASK_STATUSES, stored);
  else value = stored ?? '—';
  return { trigger: labelOf(TRIGGER_TYPES, rule.triggerType), value, action: labelOf(ACTION_TYPES, rule.actionType) };
}

/** The summary line as one text: "{trigger}: {value} → {action}". */
export function ruleSummaryText(rule: Parameters<typeof ruleSummary>[0]): string {
  const { trigger, value, action } = ruleSummary(rule);
  return `${trigger}: ${value} → ${action}`;
}

// ---- the editor's form --------------------------------------------------------------------------

export interface RuleForm {
  name: string;
  triggerType: TriggerType;
  /** Empty while none is chosen. */
  triggerValue: string;
  actionType: ActionType;
  /** None for the default recipient. */
  actionUserId: string | null;
  days: string;
  text: string;
  budgetMin: string;
  budgetMax: string;
  priorities: string[];
  isActive: boolean;
}

export const NEW_RULE_FORM: RuleForm = {
  name: '',
  triggerType: 'TASK_STATUS_CHANGED',
  triggerValue: '',
  actionType: 'NOTIFY_USER',
  actionUserId: null,
  days: '',
  text: '',
  budgetMin: '',
  budgetMax: '',
  priorities: [],
  isActive: true,
};

/** A JSON column as an object; text that does not read, or is not an object, counts as none. */
export function readJsonObject(text: string | null | undefined): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const asText = (value: unknown): string => (typeof value === 'number' && Number.isFinite(value) ? String(value) : typeof value === 'string' ? value : '');

export function formFromRule(rule: StoredRule): RuleForm {
  const config = readJsonObject(rule.actionConfig);
  const conditions = readJsonObject(rule.conditions);
  const triggerType: TriggerType = TRIGGER_TYPES.some((entry) => entry.code === rule.triggerType) ? (rule.triggerType as TriggerType) : 'TASK_STATUS_CHANGED';
  const actionType: ActionType = ACTION_TYPES.some((entry) => entry.code === rule.actionType) ? (rule.actionType as ActionType) : 'NOTIFY_USER';
  return {
    name: rule.name ?? '',
    triggerType,
    triggerValue: rule.triggerValue ?? '',
    actionType,
    actionUserId: rule.actionUserId === '' ? null : rule.actionUserId,
    days: asText(config.days),
    text: typeof config.text === 'string' ? config.text : '',
    budgetMin: asText(conditions.budgetMin),
    budgetMax: asText(conditions.budgetMax),
    priorities: Array.isArray(conditions.priorities) ? conditions.priorities.filter((code): code is string => typeof code === 'string') : [],
    isActive: isRuleActive(rule.isActive),
  };
}

/** A priority toggle: switched on at the end of the chosen list, or switched off. */
export function togglePriority(chosen: readonly string[], code: string): string[] {
  return chosen.includes(code) ? chosen.filter((entry) => entry !== code) : [...chosen, code];
}

/** The first reason the form cannot be saved, in the order the user is told, or none. */
export function ruleFormError(form: RuleForm): string | null {
  if (form.name.trim() === '') return 'Укажите название правила';
  if (form.triggerValue === '') return 'Выберите значение триггера';
  if (form.actionType === 'CREATE_FOLLOW_UP_REMINDER' && form.triggerType === 'TASK_STATUS_CHANGED') return 'Follow-up доступен только для триггера по сделке';
  if (form.actionType === 'CREATE_FOLLOW_UP_REMINDER' && form.days.trim() === '') return 'Укажите, через сколько дней напомнить';
  return null;
}

export interface RuleValues {
  name: string;
  isActive: 0 | 1;
  triggerType: TriggerType;
  triggerValue: string;
  actionType: ActionType;
  actionUserId: string | null;
  actionConfig: string | null;
  conditions: string | null;
}

/**
 * A number typed in a box: none when blank or not a finite number. It may be written the Russian
 * way, with blanks between the thousands and a decimal comma.
 */
const readNumber = readDecimal;

/** The columns a checked form writes. Settings of the trigger type not chosen are left out. */
export function ruleValues(form: RuleForm): RuleValues {
  let actionConfig: string | null = null;
  if (form.actionType === 'CREATE_FOLLOW_UP_REMINDER') {
    const config: { days: number; text?: string } = { days: readNumber(form.days) ?? 0 };
    const text = form.text.trim();
    if (text !== '') config.text = text;
    actionConfig = JSON.stringify(config);
  }
  let conditions: string | null = null;
  if (form.triggerType === 'DEAL_STAGE_CHANGED') {
    const bounds: { budgetMin?: number; budgetMax?: number } = {};
    const min = readNumber(form.budgetMin);
    const max = readNumber(form.budgetMax);
    if (min !== null) bounds.budgetMin = min;
    if (max !== null) bounds.budgetMax = max;
    conditions = min === null && max === null ? null : JSON.stringify(bounds);
  } else if (form.priorities.length > 0) {
    conditions = JSON.stringify({ priorities: form.priorities });
  }
  return {
    name: form.name.trim(),
    isActive: form.isActive ? 1 : 0,
    triggerType: form.triggerType,
    triggerValue: form.triggerValue,
    actionType: form.actionType,
    actionUserId: form.actionUserId,
    actionConfig,
    conditions,
  };
}

export interface MemberOption {
  id: string;
  name: string | null;
  email: string | null;
}

export function memberLabel(member: MemberOption): string {
  return member.name?.trim() || member.email?.trim() || member.id;
}
