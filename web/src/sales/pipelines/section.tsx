import { GitBranchIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { PipelinesView } from './PipelinesView';

export const pipelinesSection: SectionDef = {
  key: 'pipelines',
  label: 'Воронки',
  icon: GitBranchIcon,
  letter: 'v',
  view: PipelinesView,
};
