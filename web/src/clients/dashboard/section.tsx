import { LayoutDashboardIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const dashboardSection: SectionDef = {
  key: 'dashboard',
  label: 'Обзор',
  icon: LayoutDashboardIcon,
  letter: 'o',
  view: lazySectionView(() => import('./Dashboard').then((m) => m.Dashboard)),
};
