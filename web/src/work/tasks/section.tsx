import { ListTodoIcon } from 'lucide-react';
import type { SectionDef } from '../../frame/section';
import { TaskBoard } from '../TaskBoard';
import { tasksQuickCreate, tasksSearch, useOverdueTaskCount } from './section.queries';

export const tasksSection: SectionDef = {
  key: 'tasks',
  label: 'Задачи',
  icon: ListTodoIcon,
  letter: 't',
  view: TaskBoard,
  search: tasksSearch,
  quickCreate: tasksQuickCreate,
  counter: { tooltip: 'Просроченные задачи', useCount: useOverdueTaskCount },
  linkWords: ['tasks', 'task', 'my-day'],
};
