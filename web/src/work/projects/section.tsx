import { FolderKanbanIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { projectsSearch } from './section.queries';

export const projectsSection: SectionDef = {
  key: 'projects',
  label: 'Проекты',
  icon: FolderKanbanIcon,
  letter: 'p',
  search: projectsSearch,
  linkWords: ['projects', 'project'],
};
