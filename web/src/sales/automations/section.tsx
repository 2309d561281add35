import { ZapIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { AutomationsView } from './AutomationsView';

export const automationsSection: SectionDef = {
  key: 'automations',
  label: 'Автоматизации',
  icon: ZapIcon,
  letter: 'z',
  view: AutomationsView,
};
