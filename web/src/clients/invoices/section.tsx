import { ReceiptIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { invoicesSearch } from './section.queries';

export const invoicesSection: SectionDef = {
  key: 'invoices',
  label: 'Счета',
  icon: ReceiptIcon,
  letter: 'i',
  view: lazySectionView(() => import('./Invoices').then((m) => m.Invoices)),
  search: invoicesSearch,
};
