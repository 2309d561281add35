import { ClockIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { RunningTimers } from './RunningTimers';
import { lazySectionView } from '../../frame/sectionView';

export const timesheetsSection: SectionDef = {
  key: 'timesheets',
  label: 'Таймшиты',
  icon: ClockIcon,
  letter: 'h',
  view: lazySectionView(() => import('./TimesheetsView').then((m) => m.TimesheetsView)),
  headerItem: RunningTimers,
};
