import { LayoutDashboardIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const dashboardSection: SectionDef = {
  key: 'dashboard',
  label: 'Обзор',
  icon: LayoutDashboardIcon,
  letter: 'o',
};
