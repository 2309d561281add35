// The sections of the application, in the order of the palette's navigation commands. Each
// section is a folder whose `section.tsx` exports its record (see `section.ts`); this list and
// the sidebar groups are all that is shared.

import type { SectionKey } from './navigation';
import type { SectionDef } from './section';
import { dashboardSection } from '../clients/dashboard/section';
import { mydaySection } from '../work/myday/section';
import { analyticsSection } from '../clients/analytics/section';
import { tasksSection } from '../work/tasks/section';
import { projectsSection } from '../work/projects/section';
import { calendarSection } from '../work/calendar/section';
import { timesheetsSection } from '../work/timesheets/section';
import { workloadSection } from '../work/workload/section';
import { templatesSection } from '../work/templates/section';
import { dealsSection } from '../sales/deals/section';
import { leadsSection } from '../sales/leads/section';
import { pipelinesSection } from '../sales/pipelines/section';
import { catalogSection } from '../clients/catalog/section';
import { invoicesSection } from '../clients/invoices/section';
import { automationsSection } from '../sales/automations/section';
import { companiesSection } from '../clients/companies/section';
import { contactsSection } from '../clients/contacts/section';
import { teamSection } from '../clients/team/section';
import { settingsSection } from './settings/section';

export const SECTIONS: readonly SectionDef[] = [
  dashboardSection,
  mydaySection,
  analyticsSection,
  tasksSection,
  projectsSection,
  calendarSection,
  timesheetsSection,
  workloadSection,
  templatesSection,
  dealsSection,
  leadsSection,
  pipelinesSection,
  catalogSection,
  invoicesSection,
  automationsSection,
  companiesSection,
  contactsSection,
  teamSection,
  settingsSection,
];

/** Each section's record by its key. */
export const SECTION_BY_KEY = Object.fromEntries(SECTIONS.map((section) => [section.key, section])) as Record<SectionKey, SectionDef>;

export interface SidebarGroup {
  /** None for the first group, which has no heading. */
  title: string | null;
  sections: SectionKey[];
}

export const SIDEBAR_GROUPS: SidebarGroup[] = [
  { title: null, sections: ['dashboard', 'myday'] },
  { title: 'CRM', sections: ['deals', 'leads', 'companies', 'contacts', 'pipelines', 'catalog', 'invoices'] },
  { title: 'Производство', sections: ['projects', 'tasks', 'calendar', 'timesheets', 'workload', 'templates'] },
  { title: 'Система', sections: ['analytics', 'automations', 'team', 'settings'] },
];
