import { FolderKanbanIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { ProjectsView } from './ProjectsView';
import { projectsSearch } from './section.queries';

export const projectsSection: SectionDef = {
  key: 'projects',
  label: 'Проекты',
  icon: FolderKanbanIcon,
  letter: 'p',
  view: ProjectsView,
  search: projectsSearch,
  linkWords: ['projects', 'project'],
};
