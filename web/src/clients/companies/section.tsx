import { Building2Icon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { companiesSearch } from './section.queries';

export const companiesSection: SectionDef = {
  key: 'companies',
  label: 'Компании',
  icon: Building2Icon,
  letter: 'c',
  view: lazySectionView(() => import('./Companies').then((m) => m.Companies)),
  search: companiesSearch,
  linkWords: ['companies', 'company'],
};
