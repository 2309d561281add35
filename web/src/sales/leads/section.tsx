import { InboxIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Leads } from './Leads';
import { leadsQuickCreate, leadsSearch, useNewLeadCount } from './section.queries';

export const leadsSection: SectionDef = {
  key: 'leads',
  label: 'Лиды',
  icon: InboxIcon,
  letter: 'l',
  view: Leads,
  search: leadsSearch,
  quickCreate: leadsQuickCreate,
  counter: { tooltip: 'Новые лиды', useCount: useNewLeadCount },
  linkWords: ['leads', 'lead'],
};
