// The statements each section (other than tasks and deals) watches on its first render, with the
// parameters it gives them at the benchmark workspace's date, and the option lists its dialogs
// read. The first page of a windowed list is what the list reads first (LIMIT page OFFSET 0).
import * as analytics from '../../web/src/clients/analytics/analytics.queries';
import { periodStart } from '../../web/src/clients/analytics/analytics.logic';
import { CATALOG_COUNT_SQL, CATALOG_LIST_SQL, catalogParams } from '../../web/src/clients/catalog/catalog.queries';
import { COMPANY_LIST, companyOptions } from '../../web/src/clients/companies/companies.queries';
import { CONTACT_LIST } from '../../web/src/clients/contacts/contacts.queries';
import * as dashboard from '../../web/src/clients/dashboard/dashboard.queries';
import { referenceInstants } from '../../web/src/clients/dashboard/dashboard.logic';
import { INVOICE_COUNT_SQL, INVOICE_LIST_SQL, invoiceParams } from '../../web/src/clients/invoices/invoices.queries';
import { MEMBER_COUNT_SQL, MEMBER_LIST_SQL } from '../../web/src/clients/team/team.queries';
import { ACTIVE_USERS_SQL, DEFAULT_STAGES_SQL, RULES_SQL } from '../../web/src/sales/automations/automations.queries';
import { companyOptions as dealCompanyOptions, contactOptions as dealContactOptions } from '../../web/src/sales/deals/editor/dealEditor.queries';
import { ALL } from '../../web/src/sales/leads/leads.logic';
import { CAMPAIGNS_SQL, LEAD_TOTAL_SQL, contactOptions, leadListSql } from '../../web/src/sales/leads/leads.queries';
import { PIPELINES_SQL, STAGES_SQL } from '../../web/src/sales/pipelines/pipelines.queries';
import type { SqlValue } from '../../web/src/store/database';
import { calendarQuery } from '../../web/src/work/calendar/calendar.queries';
import { monthGrid } from '../../web/src/work/calendar/calendar.logic';
import { myDayBounds } from '../../web/src/work/myday/myday.logic';
import { MY_REMINDERS_SQL, MY_TASKS_SQL, STALE_DEALS_SQL } from '../../web/src/work/myday/myday.queries';
import { projectCountSql, projectListSql } from '../../web/src/work/projects/projects.queries';
import { APPLY_PROJECTS_SQL, TEMPLATES_SQL, TEMPLATE_COUNT_SQL } from '../../web/src/work/templates/templates.queries';
import { periodCutoff } from '../../web/src/work/timesheets/time.logic';
import { DAY_TOTALS_SQL, ENTRIES_SQL, ENTRY_COUNT_SQL, OPEN_TASKS_SQL, TOTALS_SQL, keptParams } from '../../web/src/work/timesheets/time.queries';
import { BUCKETS_SQL } from '../../web/src/work/workload/workload.queries';

export type Query = [name: string, sql: string, params: SqlValue[]];

const page = (sql: string, params: readonly SqlValue[], limit: number): [string, SqlValue[]] => [
  `${sql} LIMIT ? OFFSET ?`,
  [...params, limit, 0],
];

const option = (name: string, { sql, params }: { sql: string; params: SqlValue[] }, limit: number): Query => [name, `${sql} LIMIT ${limit + 1}`, params];

export function ANALYTICS_QUERIES(): [string, Query[]][] {
  const now = new Date('2026-12-15T12:00:00.000Z');
  const at = referenceInstants(now);
  const user = 'user-1';
  const leads = leadListSql({ search: '', status: ALL, campaign: ALL });
  const companies = COMPANY_LIST.list('');
  const contacts = CONTACT_LIST.list('');
  const projects = projectListSql('');
  const cutoff = periodCutoff('7', now);
  const start = periodStart('month', now);
  const bounds = myDayBounds(now);
  const calendar = calendarQuery(monthGrid(now), { mineOnly: false, hideDone: false, userId: user });
  const q = (name: string, [sql, params]: [string, SqlValue[]]): Query => [name, sql, params];
  return [
    [
      'dashboard',
      [
        ['open deals', dashboard.OPEN_DEALS_SQL, []],
        ['open sums', dashboard.OPEN_DEAL_SUMS_SQL, []],
        ['open tasks', dashboard.OPEN_TASKS_SQL, []],
        ['forecast', dashboard.FORECAST_SQL, []],
        ['due tasks', dashboard.DUE_TASKS_SQL, [at.tomorrowStart]],
        ['stale deals', dashboard.STALE_DEALS_SQL, [at.weekAgo]],
        ['recent deals', dashboard.RECENT_DEALS_SQL, []],
      ],
    ],
    [
      'myday',
      [
        ['my tasks', MY_TASKS_SQL, [user, bounds.tomorrowStart]],
        ['reminders', MY_REMINDERS_SQL, [bounds.reminderLimit, user]],
        ['stale deals', STALE_DEALS_SQL, [user, bounds.staleLimit]],
      ],
    ],
    [
      'leads',
      [
        ['total', LEAD_TOTAL_SQL, []],
        ['campaigns', CAMPAIGNS_SQL, []],
        ['count', leads.countSql, leads.params],
        q('first page', page(leads.sql, leads.params, 50)),
      ],
    ],
    ['companies', [['count', COMPANY_LIST.count('').sql, [...companies.params]], q('first page', page(companies.sql, [...companies.params], 50))]],
    ['contacts', [['count', CONTACT_LIST.count('').sql, [...contacts.params]], q('first page', page(contacts.sql, [...contacts.params], 50))]],
    ['pipelines', [['pipelines', PIPELINES_SQL, []], ['stages', STAGES_SQL, ['pipeline-1']]]],
    ['catalog', [['count', CATALOG_COUNT_SQL, catalogParams('')], q('first page', page(CATALOG_LIST_SQL, catalogParams(''), 100))]],
    ['invoices', [['count', INVOICE_COUNT_SQL, invoiceParams('')], q('first page', page(INVOICE_LIST_SQL, invoiceParams(''), 100))]],
    ['projects', [['count', projectCountSql(''), projects.params as SqlValue[]], q('first page', page(projects.sql, projects.params, 50))]],
    ['calendar', [['month', calendar.sql, calendar.params]]],
    [
      'timesheets (7 days)',
      [
        ['totals', TOTALS_SQL, keptParams(cutoff)],
        ['day totals', DAY_TOTALS_SQL, keptParams(cutoff)],
        ['count', ENTRY_COUNT_SQL, keptParams(cutoff)],
        q('first page', page(ENTRIES_SQL, keptParams(cutoff), 100)),
      ],
    ],
    ['workload', [['buckets', BUCKETS_SQL, []]]],
    ['templates', [['count', TEMPLATE_COUNT_SQL, []], q('first page', page(TEMPLATES_SQL, [], 100))]],
    [
      'analytics (month)',
      [
        ['funnel', analytics.FUNNEL_SQL, ['pipeline-1']],
        ['conversion', analytics.CONVERSION_SQL, [start]],
        ['revenue by month', analytics.REVENUE_BY_MONTH_SQL, []],
        ['leads by source', analytics.LEADS_BY_SOURCE_SQL, [start]],
        ['time by project', analytics.TIME_BY_PROJECT_SQL, []],
      ],
    ],
    ['automations', [['rules', RULES_SQL, []], ['stages', DEFAULT_STAGES_SQL, []], ['members', ACTIVE_USERS_SQL, []]]],
    ['team', [['count', MEMBER_COUNT_SQL, [at.monthStart]], q('first page', page(MEMBER_LIST_SQL, [at.monthStart], 100))]],
    // The search selects' first reads (the list opened, nothing typed) and one typed search.
    ['dialog: lead editor contacts', [option('first 50', contactOptions(''), 50), option('"иван"', contactOptions('иван'), 50)]],
    ['dialog: company select', [option('first 50', companyOptions(''), 50), option('"альфа"', companyOptions('альфа'), 50)]],
    ['dialog: deal editor contacts', [option('first 50', dealContactOptions(''), 50), option('"иван"', dealContactOptions('иван'), 50)]],
    ['dialog: deal editor companies', [option('first 50', dealCompanyOptions(''), 50), option('"альфа"', dealCompanyOptions('альфа'), 50)]],
    ['dialog: apply template', [['projects', APPLY_PROJECTS_SQL, []]]],
    ['dialog: time entry tasks', [['open tasks', OPEN_TASKS_SQL, []]]],
  ];
}
