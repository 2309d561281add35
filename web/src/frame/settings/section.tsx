import { SettingsIcon } from 'lucide-react';
import type { SectionDef } from '../section';
import { lazySectionView } from '../sectionView';

export const settingsSection: SectionDef = {
  key: 'settings',
  label: 'Настройки',
  icon: SettingsIcon,
  letter: 's',
  view: lazySectionView(() => import('./SettingsView').then((m) => m.SettingsView)),
};
