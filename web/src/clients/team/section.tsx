import { UsersIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const teamSection: SectionDef = {
  key: 'team',
  label: 'Команда',
  icon: UsersIcon,
  letter: 'u',
  view: lazySectionView(() => import('./Team').then((m) => m.Team)),
};
