import { UsersIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Team } from './Team';

export const teamSection: SectionDef = {
  key: 'team',
  label: 'Команда',
  icon: UsersIcon,
  letter: 'u',
  view: Team,
};
