import { ClockIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const timesheetsSection: SectionDef = {
  key: 'timesheets',
  label: 'Таймшиты',
  icon: ClockIcon,
  letter: 'h',
};
