import { ContactIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { contactsSearch } from './section.queries';

export const contactsSection: SectionDef = {
  key: 'contacts',
  label: 'Контакты',
  icon: ContactIcon,
  letter: 'k',
  view: lazySectionView(() => import('./Contacts').then((m) => m.Contacts)),
  search: contactsSearch,
  linkWords: ['contacts', 'contact'],
};
