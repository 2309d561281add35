import { PackageIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const catalogSection: SectionDef = {
  key: 'catalog',
  label: 'Каталог',
  icon: PackageIcon,
  letter: 'j',
  view: lazySectionView(() => import('./Catalog').then((m) => m.Catalog)),
};
