import { ChartColumnIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Analytics } from './Analytics';

export const analyticsSection: SectionDef = {
  key: 'analytics',
  label: 'Аналитика',
  icon: ChartColumnIcon,
  letter: 'a',
  view: Analytics,
};
