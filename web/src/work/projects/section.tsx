import { FolderKanbanIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { lazySectionView } from '../../frame/sectionView';
import { projectsSearch } from './section.queries';

export const projectsSection: SectionDef = {
  key: 'projects',
  label: 'Проекты',
  icon: FolderKanbanIcon,
  letter: 'p',
  view: lazySectionView(() => import('./ProjectsView').then((m) => m.ProjectsView)),
  search: projectsSearch,
  linkWords: ['projects', 'project'],
};
