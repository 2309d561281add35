import { ClipboardListIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const templatesSection: SectionDef = {
  key: 'templates',
  label: 'Шаблоны задач',
  icon: ClipboardListIcon,
  letter: 'b',
  view: lazySectionView(() => import('./TemplatesView').then((m) => m.TemplatesView)),
};
