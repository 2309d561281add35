import { describe, expect, it } from 'vitest';

import {
  AUTOMATION_PRIORITIES,
  INVOICE_STATUSES,
  LEAD_SOURCES,
  ROLES,
  SETTINGS_ROLES,
  TASK_PRIORITIES,
  dealState,
  isSystemActivity,
  labelOf,
  leadSourceFeedLabel,
  projectStatusLabel,
  stageTypeOf,
} from './labels';

describe('labels', () => {
  it('shows a code without a label as the code, and NULL as nothing', () => {
    expect(labelOf(INVOICE_STATUSES, 'PARTIALLY_PAID')).toBe('Частично оплачен');
    expect(labelOf(INVOICE_STATUSES, 'VOID')).toBe('VOID');
    expect(labelOf(INVOICE_STATUSES, null)).toBe('');
    expect(labelOf(LEAD_SOURCES, 'PHONE')).toBe('Звонок');
  });

  it('keeps the look-alike tables apart', () => {
    expect(labelOf(TASK_PRIORITIES, 'URGENT')).toBe('Срочно');
    expect(labelOf(AUTOMATION_PRIORITIES, 'URGENT')).toBe('Срочный');
    expect(labelOf(ROLES, 'EXECUTOR')).toBe('Исполнитель');
    expect(labelOf(SETTINGS_ROLES, 'EXECUTOR')).toBe('EXECUTOR');
    expect(labelOf(SETTINGS_ROLES, 'MEMBER')).toBe('Сотрудник');
    expect(labelOf(ROLES, 'MEMBER')).toBe('MEMBER');
  });

  it('reads a project without a status as active', () => {
    expect(projectStatusLabel(null)).toBe('Активен');
    expect(projectStatusLabel('ON_HOLD')).toBe('Пауза');
    expect(projectStatusLabel('LEGACY')).toBe('LEGACY');
  });

  it.each([
    [{ wonAt: null, closedAt: null }, 'OPEN'],
    [{ wonAt: '2026-01-02T00:00:00.000Z', closedAt: '2026-01-02T00:00:00.000Z' }, 'WON'],
    [{ wonAt: null, closedAt: '2026-01-02T00:00:00.000Z' }, 'LOST'],
  ])('a deal with %o is %s', (deal, state) => {
    expect(dealState(deal)).toBe(state);
  });

  it('counts a missing or unknown stage type as open', () => {
    expect([stageTypeOf(null), stageTypeOf('ARCHIVED'), stageTypeOf('WON')]).toEqual(['OPEN', 'OPEN', 'WON']);
  });

  it('tells system feed entries from notes', () => {
    expect(['CREATED', 'STAGE_CHANGED', 'WON', 'LOST'].every(isSystemActivity)).toBe(true);
    expect([isSystemActivity('NOTE'), isSystemActivity('CALL'), isSystemActivity(null)]).toEqual([false, false, false]);
  });

  it.each([
    ['EMAIL', 'Email'],
    ['WHATSAPP', 'WhatsApp'],
    ['OTHER', 'Другое'],
    [null, 'Другое'],
    ['WEBSITE', 'Лид'],
    ['TELEGRAM', 'Лид'],
  ])('feed label of source %s is %s', (source, label) => {
    expect(leadSourceFeedLabel(source)).toBe(label);
  });
});
