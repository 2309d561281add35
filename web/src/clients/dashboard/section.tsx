import { LayoutDashboardIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Dashboard } from './Dashboard';

export const dashboardSection: SectionDef = {
  key: 'dashboard',
  label: 'Обзор',
  icon: LayoutDashboardIcon,
  letter: 'o',
  view: Dashboard,
};
