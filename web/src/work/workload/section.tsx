import { GaugeIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const workloadSection: SectionDef = {
  key: 'workload',
  label: 'Загрузка',
  icon: GaugeIcon,
  letter: 'w',
};
