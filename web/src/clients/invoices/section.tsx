import { ReceiptIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { invoicesSearch } from './section.queries';

export const invoicesSection: SectionDef = {
  key: 'invoices',
  label: 'Счета',
  icon: ReceiptIcon,
  letter: 'i',
  search: invoicesSearch,
};
