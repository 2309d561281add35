import { ClockIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { RunningTimers } from './RunningTimers';
import { TimesheetsView } from './TimesheetsView';

export const timesheetsSection: SectionDef = {
  key: 'timesheets',
  label: 'Таймшиты',
  icon: ClockIcon,
  letter: 'h',
  view: TimesheetsView,
  headerItem: RunningTimers,
};
