import { InboxIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { leadsQuickCreate, leadsSearch, useNewLeadCount } from './section.queries';

export const leadsSection: SectionDef = {
  key: 'leads',
  label: 'Лиды',
  icon: InboxIcon,
  letter: 'l',
  view: lazySectionView(() => import('./Leads').then((m) => m.Leads)),
  search: leadsSearch,
  quickCreate: leadsQuickCreate,
  counter: { tooltip: 'Новые лиды', useCount: useNewLeadCount },
  linkWords: ['leads', 'lead'],
};
