import { SunIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const mydaySection: SectionDef = {
  key: 'myday',
  label: 'Мой день',
  icon: SunIcon,
  letter: 'm',
};
