import { GaugeIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const workloadSection: SectionDef = {
  key: 'workload',
  label: 'Загрузка',
  icon: GaugeIcon,
  letter: 'w',
  view: lazySectionView(() => import('./WorkloadView').then((m) => m.WorkloadView)),
};
