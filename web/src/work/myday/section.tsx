import { SunIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const mydaySection: SectionDef = {
  key: 'myday',
  label: 'Мой день',
  icon: SunIcon,
  letter: 'm',
  view: lazySectionView(() => import('./MyDayView').then((m) => m.MyDayView)),
};
