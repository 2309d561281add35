import { CalendarDaysIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { CalendarView } from './CalendarView';

export const calendarSection: SectionDef = {
  key: 'calendar',
  label: 'Календарь',
  icon: CalendarDaysIcon,
  letter: 'y',
  view: CalendarView,
};
