import { describe, expect, it } from 'vitest';
import { canEditTemplates, hoursFromText, itemLabel, tasksFromItems } from './templates.logic';

describe('an item line', () => {
  it.each([
    // [priority, hours, label]
    ['HIGH', null, 'Высокий'],
    ['MEDIUM', 2.5, 'Средний · 2.5 ч'],
    ['LOW', 0, 'Низкий'], // an estimate of 0 is not shown
    ['URGENT', 8, 'Срочно · 8 ч'],
    ['CRITICAL', 1, 'CRITICAL · 1 ч'], // a code without a label shows as the code
  ] as const)('%s with %s hours reads %j', (priority, estimateHours, label) => {
    expect(itemLabel({ priority, estimateHours })).toBe(label);
  });
});

describe('the hours field', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['0', 0],
    ['2.5', 2.5],
    ['1,5', 1.5],
  ] as const)('%j stores %s', (text, hours) => {
    expect(hoursFromText(text)).toBe(hours);
  });
});

describe('applying', () => {
  it('makes one task per item in item order, MEDIUM for a missing priority, the estimate as it is', () => {
    const tasks = tasksFromItems([
      { title: 'Третий', priority: 'LOW', estimateHours: 0, order: 2 },
      { title: 'Первый', priority: null, estimateHours: null, order: 0 },
      { title: 'Второй', priority: 'HIGH', estimateHours: 1.5, order: 1 },
    ]);
    expect(tasks).toEqual([
      { title: 'Первый', priority: 'MEDIUM', estimateHours: null },
      { title: 'Второй', priority: 'HIGH', estimateHours: 1.5 },
      { title: 'Третий', priority: 'LOW', estimateHours: 0 },
    ]);
  });
});

describe('the editing right', () => {
  it.each([
    ['OWNER', true],
    ['ADMIN', true],
    ['MANAGER', true],
    ['EXECUTOR', false],
    ['PROJECT_MEMBER', false],
    [null, false],
    [undefined, false],
  ] as const)('%s may edit: %s', (role, may) => {
    expect(canEditTemplates(role)).toBe(may);
  });
});
