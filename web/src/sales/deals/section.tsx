import { HandshakeIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { dealsQuickCreate, dealsSearch } from './section.queries';

export const dealsSection: SectionDef = {
  key: 'deals',
  label: 'Сделки',
  icon: HandshakeIcon,
  letter: 'd',
  view: lazySectionView(() => import('./DealBoard').then((m) => m.DealBoard)),
  search: dealsSearch,
  quickCreate: dealsQuickCreate,
  linkWords: ['deals', 'deal'],
};
