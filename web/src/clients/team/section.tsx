import { UsersIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const teamSection: SectionDef = {
  key: 'team',
  label: 'Команда',
  icon: UsersIcon,
  letter: 'u',
};
