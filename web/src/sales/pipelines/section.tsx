import { GitBranchIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';

export const pipelinesSection: SectionDef = {
  key: 'pipelines',
  label: 'Воронки',
  icon: GitBranchIcon,
  letter: 'v',
  view: lazySectionView(() => import('./PipelinesView').then((m) => m.PipelinesView)),
};
