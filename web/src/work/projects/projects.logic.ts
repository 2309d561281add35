// The pure rules of the projects section: the status set, overdue marks, search, board columns,
// the layout preference and the editor's form. No React and no database here.

import { decimalOr } from '../../lib/numbers';
import { projectDay } from '../../lib/days';
import { PROJECT_STATUSES, projectStatusLabel, type ProjectStatus } from '../../lib/labels';
import { NONE } from '../../lib/none';

export { PROJECT_STATUSES, projectStatusLabel };
export type { ProjectStatus };

export type ProjectStatusChoice = (typeof PROJECT_STATUSES)[number];

/** A project's status as this section reads it: a missing status is an active project. */
export function effectiveStatus(status: string | null | undefined): string {
  return status === null || status === undefined ? 'ACTIVE' : status;
}

export function projectStatusColor(code: string | null | undefined): string | undefined {
  const effective = effectiveStatus(code);
  return PROJECT_STATUSES.find((status) => status.code === effective)?.color;
}

/** Whether choosing `next` changes anything: a missing status already counts as active. */
export function statusChanges(current: string | null | undefined, next: string): boolean {
  return effectiveStatus(current) !== next;
}

/** One row of the main watched query. */
export interface ProjectRow {
  id: string;
  name: string | null;
  status: string | null;
  progress: number | null;
  dueDate: string | null;
  companyId: string | null;
  dealId: string | null;
  /** Tasks of the project, subtasks included. */
  tasks: number;
  companyName: string | null;
  dealTitle: string | null;
}

/**
 * Overdue: the deadline's date (its first ten characters) lies before today's UTC date, and the
 * project is neither completed nor archived. Deadlines are stored at midnight UTC, so comparing
 * the UTC dates as text is comparing the days.
 */
export function isProjectOverdue(project: { dueDate: string | null; status: string | null }, now: Date): boolean {
  if (!project.dueDate) return false;
  const status = effectiveStatus(project.status);
  if (status === 'COMPLETED' || status === 'ARCHIVED') return false;
  return project.dueDate.slice(0, 10) < now.toISOString().slice(0, 10);
}

// SQLite folds the case of ASCII letters only. A GLOB pattern that offers both cases of every
// letter ("*[кК][еЕ][дД][рР]*") finds "ООО Кедр" for "кедр" without reading the names into the page.
const GLOB_SPECIAL = new Set(['*', '?', '[', ']']);

/** The GLOB pattern of "contains `needle`", in either case of each letter. */
export function containsGlob(needle: string): string {
  let pattern = '*';
  for (const char of needle) {
    const lower = char.toLowerCase();
    const upper = char.toUpperCase();
    if ([...lower].length === 1 && [...upper].length === 1 && lower !== upper) pattern += `[${lower}${upper}]`;
    else pattern += GLOB_SPECIAL.has(char) ? `[${char}]` : char;
  }
  return `${pattern}*`;
}

export interface Condition {
  sql: string;
  params: string[];
}

/**
 * The rows a search keeps, over the project `p` and its company `c`: all when it is blank, else
 * those whose name or company name contains it in any letter case (a missing name matches
 * nothing). `status`, when given, keeps one board column, a missing status counting as active.
 */
export function projectCondition(search: string, status?: string): Condition {
  const parts: string[] = [];
  const params: string[] = [];
  const needle = search.trim();
  if (needle !== '') {
    const pattern = containsGlob(needle);
    parts.push('(p.name GLOB ? OR c.name GLOB ?)');
    params.push(pattern, pattern);
  }
  if (status !== undefined) {
    parts.push("COALESCE(p.status, 'ACTIVE') = ?");
    params.push(status);
  }
  return { sql: parts.length === 0 ? '1' : parts.join(' AND '), params };
}

/** The title of the "Из сделки" badge: the deal's title when it is known here. */
export function dealBadgeTitle(dealTitle: string | null | undefined): string {
  return dealTitle ? `Из сделки: ${dealTitle}` : 'Открыть сделку';
}

export const LAYOUT_KEY = 'velmora.projects.layout';

/** Statements of the project views name at most this many ids each. */
export const PROJECT_BATCH = 50;

// ---- the editor --------------------------------------------------------------------------------

export interface EditorProject {
  id: string;
  name: string | null;
  description: string | null;
  status: string | null;
  dueDate: string | null;
  companyId: string | null;
  budget: number | null;
}

export interface ProjectForm {
  name: string;
  description: string;
  status: string;
  /** YYYY-MM-DD or empty. */
  due: string;
  /** A company id or the NONE sentinel. */
  company: string;
  budget: string;
}

export interface ProjectValues {
  name: string;
  description: string | null;
  status: string;
  dueDate: string | null;
  companyId: string | null;
  /** Written to both `budget` and `budgetOriginal`. */
  budget: number;
}

export function formFromProject(project: EditorProject): ProjectForm {
  return {
    name: project.name ?? '',
    description: project.description ?? '',
    status: effectiveStatus(project.status),
    due: projectDay.toDay(project.dueDate),
    company: project.companyId ?? NONE,
    budget: project.budget === null || project.budget === undefined ? '' : String(project.budget),
  };
}

/**
 * The budget a save writes: 0 for an empty field or anything that is not a finite number. The
 * amount may be written the Russian way, with blanks between the thousands and a decimal comma.
 */
export function budgetFromText(text: string): number {
  return decimalOr(text, 0);
}

export function valuesFromProjectForm(form: ProjectForm): ProjectValues {
  const description = form.description.trim();
  return {
    name: form.name.trim(),
    description: description === '' ? null : description,
    status: form.status,
    dueDate: form.due === '' ? null : projectDay.toStored(form.due),
    companyId: form.company === NONE ? null : form.company,
    budget: budgetFromText(form.budget),
  };
}
