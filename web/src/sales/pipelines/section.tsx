import { GitBranchIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';

export const pipelinesSection: SectionDef = {
  key: 'pipelines',
  label: 'Воронки',
  icon: GitBranchIcon,
  letter: 'v',
};
