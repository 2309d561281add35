import { ClipboardListIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { TemplatesView } from './TemplatesView';

export const templatesSection: SectionDef = {
  key: 'templates',
  label: 'Шаблоны задач',
  icon: ClipboardListIcon,
  letter: 'b',
  view: TemplatesView,
};
