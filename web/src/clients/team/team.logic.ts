// The team section's pure parts: who sees and may do what, how a member row reads, and how the
// editor's three fields become the stored values.

import { decimalOr } from '../../lib/numbers';
import { ROLES, labelOf } from '../../lib/labels';
import { formatMoney } from '../../lib/money';
import { hasManagingRights, isAdministrator } from '../../lib/roles';

export interface MemberRow {
  id: string;
  name: string | null;
  email: string | null;
  role: string | null;
  isActive: number | null;
  jobTitle: string | null;
  hourlyRate: number | null;
  monthlyRevenueGoal: number | null;
  wonThisMonth: number;
}

/** What the signed-in user's role lets them see and do in this section. */
export interface TeamAccess {
  /** "Ставка / час", "План месяца" and "Факт". */
  moneyColumns: boolean;
  /** The edit button of each member and the editor behind it. */
  editMembers: boolean;
}

export function teamAccess(role: string | null | undefined): TeamAccess {
  return { moneyColumns: hasManagingRights(role), editMembers: isAdministrator(role) };
}

/** NULL and 1 are active; only 0 switches a member off. */
export const isSwitchedOff = (member: Pick<MemberRow, 'isActive'>) => member.isActive === 0;

/** The member's first line: the name, else the e-mail, else "Без имени". */
export function memberTitle(member: Pick<MemberRow, 'name' | 'email'>): string {
  return member.name || member.email || 'Без имени';
}

/** The second line: "{jobTitle} · " when there is one, then the e-mail or "—". */
export function memberSubtitle(member: Pick<MemberRow, 'jobTitle' | 'email'>): string {
  return `${member.jobTitle ? `${member.jobTitle} · ` : ''}${member.email || '—'}`;
}

/** The role badge: its label, the raw value when it has none, "—" for NULL. */
export function roleText(role: string | null): string {
  return role === null ? '—' : labelOf(ROLES, role);
}

export const rateText = (rate: number | null) => (rate ? formatMoney(rate, 'RUB') : '—');
export const planText = (plan: number | null) => (plan !== null && plan > 0 ? formatMoney(plan, 'RUB') : '—');

/** Fact against plan: the percent rounded and not capped, green from 100; none without a plan. */
export function planProgress(won: number, plan: number | null): { percent: number; reached: boolean } | null {
  if (plan === null || !(plan > 0)) return null;
  const percent = Math.round((won / plan) * 100);
  return { percent, reached: percent >= 100 };
}

/** The editor's fields, as typed. */
export interface MemberFields {
  jobTitle: string;
  hourlyRate: string;
  monthlyRevenueGoal: string;
}

/** The three columns this client may write for a member: nothing else of the row ever goes out. */
export interface MemberValues {
  jobTitle: string | null;
  hourlyRate: number;
  monthlyRevenueGoal: number;
}

export function memberFields(member: Pick<MemberRow, 'jobTitle' | 'hourlyRate' | 'monthlyRevenueGoal'>): MemberFields {
  return {
    jobTitle: member.jobTitle ?? '',
    hourlyRate: String(member.hourlyRate ?? 0),
    monthlyRevenueGoal: String(member.monthlyRevenueGoal ?? 0),
  };
}

const numberOr0 = (text: string) => decimalOr(text, 0);

export function memberValues(fields: MemberFields): MemberValues {
  const jobTitle = fields.jobTitle.trim();
  return { jobTitle: jobTitle === '' ? null : jobTitle, hourlyRate: numberOr0(fields.hourlyRate), monthlyRevenueGoal: numberOr0(fields.monthlyRevenueGoal) };
}

/** The editor's title: the name, else the e-mail, else "Сотрудник". */
export const editorTitle = (member: Pick<MemberRow, 'name' | 'email'> | undefined) => member?.name || member?.email || 'Сотрудник';
