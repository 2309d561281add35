import { Building2Icon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { companiesSearch } from './section.queries';

export const companiesSection: SectionDef = {
  key: 'companies',
  label: 'Компании',
  icon: Building2Icon,
  letter: 'c',
  search: companiesSearch,
  linkWords: ['companies', 'company'],
};
