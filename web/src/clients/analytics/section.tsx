import { ChartColumnIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const analyticsSection: SectionDef = {
  key: 'analytics',
  label: 'Аналитика',
  icon: ChartColumnIcon,
  letter: 'a',
};
