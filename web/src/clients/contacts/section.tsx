import { ContactIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { Contacts } from './Contacts';
import { contactsSearch } from './section.queries';

export const contactsSection: SectionDef = {
  key: 'contacts',
  label: 'Контакты',
  icon: ContactIcon,
  letter: 'k',
  view: Contacts,
  search: contactsSearch,
  linkWords: ['contacts', 'contact'],
};
