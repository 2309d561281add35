import { SettingsIcon } from 'lucide-react';
import type { SectionDef } from '../section';
import { SettingsView } from './SettingsView';

export const settingsSection: SectionDef = {
  key: 'settings',
  label: 'Настройки',
  icon: SettingsIcon,
  letter: 's',
  view: SettingsView,
};
