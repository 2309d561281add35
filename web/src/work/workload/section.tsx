import { GaugeIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { WorkloadView } from './WorkloadView';

export const workloadSection: SectionDef = {
  key: 'workload',
  label: 'Загрузка',
  icon: GaugeIcon,
  letter: 'w',
  view: WorkloadView,
};
