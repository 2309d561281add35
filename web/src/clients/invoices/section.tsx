import { ReceiptIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Invoices } from './Invoices';
import { invoicesSearch } from './section.queries';

export const invoicesSection: SectionDef = {
  key: 'invoices',
  label: 'Счета',
  icon: ReceiptIcon,
  letter: 'i',
  view: Invoices,
  search: invoicesSearch,
};
