import { HandshakeIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { DealBoard } from './DealBoard';
import { dealsQuickCreate, dealsSearch } from './section.queries';

export const dealsSection: SectionDef = {
  key: 'deals',
  label: 'Сделки',
  icon: HandshakeIcon,
  letter: 'd',
  view: DealBoard,
  search: dealsSearch,
  quickCreate: dealsQuickCreate,
  linkWords: ['deals', 'deal'],
};
