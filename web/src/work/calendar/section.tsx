import { CalendarDaysIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const calendarSection: SectionDef = {
  key: 'calendar',
  label: 'Календарь',
  icon: CalendarDaysIcon,
  letter: 'y',
};
