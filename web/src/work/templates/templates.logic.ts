// The pure rules of the task templates section: item labels, the hours field, and the tasks an
// application creates. No React and no database here.

import { readDecimal } from '../../lib/numbers';
import { TASK_PRIORITIES, labelOf } from '../../lib/labels';
import { hasManagingRights } from '../../lib/roles';

export interface TemplateRow {
  id: string;
  name: string | null;
  itemCount: number;
}

export interface TemplateItemRow {
  id: string;
  title: string | null;
  priority: string | null;
  estimateHours: number | null;
  order: number | null;
}

/** What an item line shows at its right: the priority label, then " · {hours} ч" for a set, non-zero estimate. */
export function itemLabel(item: { priority: string | null; estimateHours: number | null }): string {
  const label = labelOf(TASK_PRIORITIES, item.priority);
  const hours = item.estimateHours;
  return hours === null || hours === undefined || hours === 0 ? label : `${label} · ${hours} ч`;
}

/**
 * The estimate an added item stores: NULL for an empty field, else its number (0 stays 0). The
 * decimal comma a Russian keyboard writes counts as the point.
 */
export function hoursFromText(text: string): number | null {
  return readDecimal(text);
}

export interface AppliedTask {
  title: string | null;
  priority: string;
  estimateHours: number | null;
}

/** The tasks of one application, in item order: the item's title, priority (MEDIUM when missing) and estimate as it is. */
export function tasksFromItems(items: readonly Pick<TemplateItemRow, 'title' | 'priority' | 'estimateHours' | 'order'>[]): AppliedTask[] {
  return [...items]
    .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
    .map((item) => ({ title: item.title, priority: item.priority ?? 'MEDIUM', estimateHours: item.estimateHours ?? null }));
}

/** The description of the apply dialog. */
export function applyDescription(name: string | null, count: number): string {
  return `«${name ?? ''}» развернётся в ${count} задач выбранного проекта.`;
}

/** Who may build and delete templates; every member may list, expand and apply them. */
export function canEditTemplates(role: string | null | undefined): boolean {
  return hasManagingRights(role);
}
