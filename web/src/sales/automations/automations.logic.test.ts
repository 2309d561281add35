import { describe, expect, it } from 'vitest';
import {
  NEW_RULE_FORM,
  formFromRule,
  ruleFormError,
  ruleSummaryText,
  ruleValues,
  toggledActive,
  togglePriority,
  isRuleActive,
  type RuleForm,
  type StoredRule,
} from './automations.logic';

const form = (patch: Partial<RuleForm>): RuleForm => ({ ...NEW_RULE_FORM, name: 'Правило', triggerValue: 'DONE', ...patch });
const dealForm = (patch: Partial<RuleForm>) => form({ triggerType: 'DEAL_STAGE_CHANGED', triggerValue: 'stage-1', ...patch });

const stored = (patch: Partial<StoredRule>): StoredRule => ({
  id: 'r1',
  name: 'Правило',
  isActive: 1,
  triggerType: 'DEAL_STAGE_CHANGED',
  triggerValue: 'stage-1',
  actionType: 'CREATE_FOLLOW_UP_REMINDER',
  actionUserId: null,
  actionConfig: null,
  conditions: null,
  ...patch,
});

describe('rule summary', () => {
  it.each([
    [{ triggerType: 'DEAL_STAGE_CHANGED', triggerValue: 's1', stageName: 'Переговоры', actionType: 'ASSIGN_TASK' }, 'Сделка → стадия: Переговоры → Назначить задачу'],
    // The stage was deleted: its stored id is shown.
    [{ triggerType: 'DEAL_STAGE_CHANGED', triggerValue: 's-gone', stageName: null, actionType: 'NOTIFY_USER' }, 'Сделка → стадия: s-gone → Уведомить'],
    [{ triggerType: 'DEAL_STAGE_CHANGED', triggerValue: null, stageName: null, actionType: 'CREATE_FOLLOW_UP_REMINDER' }, 'Сделка → стадия: — → Follow-up напоминание'],
    [{ triggerType: 'TASK_STATUS_CHANGED', triggerValue: 'IN_REVIEW', stageName: null, actionType: 'NOTIFY_USER' }, 'Задача → статус: На проверке → Уведомить'],
    // A task status that happens to be a stage id is still read as a status.
    [{ triggerType: 'TASK_STATUS_CHANGED', triggerValue: 'BLOCKED', stageName: 'Стадия', actionType: 'NOTIFY_USER' }, 'Задача → статус: BLOCKED → Уведомить'],
    [{ triggerType: 'TASK_STATUS_CHANGED', triggerValue: null, stageName: null, actionType: null }, 'Задача → статус: — → —'],
    [{ triggerType: 'INVOICE_PAID', triggerValue: 'x', stageName: null, actionType: 'SEND_SMS' }, 'INVOICE_PAID: x → SEND_SMS'],
    [{ triggerType: null, triggerValue: null, stageName: null, actionType: 'ASSIGN_TASK' }, '—: — → Назначить задачу'],
  ])('%j reads %s', (rule, text) => expect(ruleSummaryText(rule)).toBe(text));
});

describe('the active switch', () => {
  it.each([
    [1, true, 0],
    [null, true, 0],
    [0, false, 1],
  ] as const)('isActive %j shows active %s and is switched to %i', (isActive, active, next) => {
    expect([isRuleActive(isActive), toggledActive(isActive)]).toEqual([active, next]);
  });
});

describe('the save checks, in order', () => {
  it.each([
    ['a blank name first', form({ name: '   ', triggerValue: '' }), 'Укажите название правила'],
    ['no trigger value', form({ triggerValue: '', actionType: 'CREATE_FOLLOW_UP_REMINDER' }), 'Выберите значение триггера'],
    ['a follow-up on a task trigger', form({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: '' }), 'Follow-up доступен только для триггера по сделке'],
    ['a follow-up without days', dealForm({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: '  ' }), 'Укажите, через сколько дней напомнить'],
    ['a complete follow-up', dealForm({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: '3' }), null],
    ['a task rule', form({}), null],
  ])('%s', (_, input, message) => expect(ruleFormError(input)).toBe(message));
});

describe('what a save writes', () => {
  it.each([
    ['a follow-up with days and text', dealForm({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: '2.5', text: '  Позвонить  ' }), '{"days":2.5,"text":"Позвонить"}'],
    ['a follow-up without text', dealForm({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: '7', text: '   ' }), '{"days":7}'],
    ['a follow-up whose days do not read', dealForm({ actionType: 'CREATE_FOLLOW_UP_REMINDER', days: 'abc' }), '{"days":0}'],
    ['a notification keeps no settings', dealForm({ actionType: 'NOTIFY_USER', days: '3', text: 'x' }), null],
    ['an assignment keeps no settings', form({ actionType: 'ASSIGN_TASK', days: '3' }), null],
  ])('actionConfig of %s', (_, input, config) => expect(ruleValues(input).actionConfig).toBe(config));

  it.each([
    ['only an upper bound', dealForm({ budgetMax: '500000' }), '{"budgetMax":500000}'],
    ['both bounds, fractions kept', dealForm({ budgetMin: ' 1000.5 ', budgetMax: '2000' }), '{"budgetMin":1000.5,"budgetMax":2000}'],
    ['bounds written the Russian way', dealForm({ budgetMin: '1 000 000', budgetMax: '2\u00a0500\u00a0000,5' }), '{"budgetMin":1000000,"budgetMax":2500000.5}'],
    ['bounds that do not read', dealForm({ budgetMin: 'много', budgetMax: ' ' }), null],
    ['priorities of the other trigger are not written', dealForm({ priorities: ['HIGH'] }), null],
    ['priorities in the order switched on', form({ priorities: ['URGENT', 'LOW'] }), '{"priorities":["URGENT","LOW"]}'],
    ['no priority', form({ priorities: [] }), null],
    ['budget bounds of the other trigger are not written', form({ budgetMin: '10' }), null],
  ])('conditions with %s', (_, input, conditions) => expect(ruleValues(input).conditions).toBe(conditions));

  it('writes the trimmed name, the flag as 1 or 0, and none for the default recipient', () => {
    expect(ruleValues(form({ name: '  Готово → Анне ', isActive: false, actionUserId: null }))).toEqual({
      name: 'Готово → Анне',
      isActive: 0,
      triggerType: 'TASK_STATUS_CHANGED',
      triggerValue: 'DONE',
      actionType: 'NOTIFY_USER',
      actionUserId: null,
      actionConfig: null,
      conditions: null,
    });
    expect(ruleValues(form({ actionUserId: 'u7' }))).toMatchObject({ isActive: 1, actionUserId: 'u7' });
  });

  it('stores actionConfig none when a follow-up rule is switched to a notification', () => {
    const edited = { ...formFromRule(stored({ actionConfig: '{"days":3,"text":"Позвонить"}' })), actionType: 'NOTIFY_USER' as const };
    expect(ruleValues(edited).actionConfig).toBeNull();
  });
});

describe('the form read from a stored rule', () => {
  it('takes days, text and bounds from the JSON columns', () => {
    expect(formFromRule(stored({ actionConfig: '{"days":2.5,"text":"Позвонить"}', conditions: '{"budgetMin":100,"budgetMax":900}', actionUserId: 'u2' }))).toMatchObject({
      days: '2.5',
      text: 'Позвонить',
      budgetMin: '100',
      budgetMax: '900',
      actionUserId: 'u2',
      isActive: true,
    });
  });

  it.each([
    ['text that does not read', 'not json'],
    ['an array', '[1,2]'],
    ['a number', '42'],
    ['JSON null', 'null'],
  ])('counts %s as no settings', (_, text) => {
    expect(formFromRule(stored({ actionConfig: text, conditions: text }))).toMatchObject({ days: '', text: '', budgetMin: '', budgetMax: '', priorities: [] });
  });

  it('reads missing types as a task trigger with a notification, and a missing flag as active', () => {
    expect(formFromRule(stored({ triggerType: null, actionType: null, isActive: null, triggerValue: null, conditions: '{"priorities":["HIGH",3,"LOW"]}' }))).toMatchObject({
      triggerType: 'TASK_STATUS_CHANGED',
      triggerValue: '',
      actionType: 'NOTIFY_USER',
      isActive: true,
      priorities: ['HIGH', 'LOW'],
    });
  });

  it('toggles a priority on at the end of the list, and off again', () => {
    expect(togglePriority(['HIGH'], 'LOW')).toEqual(['HIGH', 'LOW']);
    expect(togglePriority(['HIGH', 'LOW'], 'HIGH')).toEqual(['LOW']);
  });
});
