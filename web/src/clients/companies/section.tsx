import { Building2Icon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Companies } from './Companies';
import { companiesSearch } from './section.queries';

export const companiesSection: SectionDef = {
  key: 'companies',
  label: 'Компании',
  icon: Building2Icon,
  letter: 'c',
  view: Companies,
  search: companiesSearch,
  linkWords: ['companies', 'company'],
};
