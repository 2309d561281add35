import { CalendarDaysIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const calendarSection: SectionDef = {
  key: 'calendar',
  label: 'Календарь',
  icon: CalendarDaysIcon,
  letter: 'y',
  view: lazySectionView(() => import('./CalendarView').then((m) => m.CalendarView)),
};
