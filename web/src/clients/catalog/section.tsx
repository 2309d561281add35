import { PackageIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const catalogSection: SectionDef = {
  key: 'catalog',
  label: 'Каталог',
  icon: PackageIcon,
  letter: 'j',
};
