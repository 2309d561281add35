import { ChartColumnIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const analyticsSection: SectionDef = {
  key: 'analytics',
  label: 'Аналитика',
  icon: ChartColumnIcon,
  letter: 'a',
  view: lazySectionView(() => import('./Analytics').then((m) => m.Analytics)),
};
