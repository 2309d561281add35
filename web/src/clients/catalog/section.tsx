import { PackageIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Catalog } from './Catalog';

export const catalogSection: SectionDef = {
  key: 'catalog',
  label: 'Каталог',
  icon: PackageIcon,
  letter: 'j',
  view: Catalog,
};
