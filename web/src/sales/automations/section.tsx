import { ZapIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const automationsSection: SectionDef = {
  key: 'automations',
  label: 'Автоматизации',
  icon: ZapIcon,
  letter: 'z',
  view: lazySectionView(() => import('./AutomationsView').then((m) => m.AutomationsView)),
};
