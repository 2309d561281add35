import { SunIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { MyDayView } from './MyDayView';

export const mydaySection: SectionDef = {
  key: 'myday',
  label: 'Мой день',
  icon: SunIcon,
  letter: 'm',
  view: MyDayView,
};
