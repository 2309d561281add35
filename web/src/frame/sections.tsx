// The sections of the application: label, icon, shortcut letter ("g" then the letter) and view.
// A feature plugs its view in by naming it on its line; a section without a view shows an
// empty state naming it.

import {
  Building2Icon,
  CalendarDaysIcon,
  ChartColumnIcon,
  ClipboardListIcon,
  ClockIcon,
  ContactIcon,
  FolderKanbanIcon,
  GaugeIcon,
  GitBranchIcon,
  HandshakeIcon,
  InboxIcon,
  LayoutDashboardIcon,
  ListTodoIcon,
  PackageIcon,
  ReceiptIcon,
  SettingsIcon,
  SunIcon,
  UsersIcon,
  ZapIcon,
  type LucideIcon,
} from 'lucide-react';
import type { ComponentType } from 'react';
import type { SectionKey, SectionViewProps } from './navigation';
import { SettingsView } from './settings/SettingsView';
import { TaskBoard } from '../work/TaskBoard';

export interface Section {
  label: string;
  icon: LucideIcon;
  letter: string;
  view?: ComponentType<SectionViewProps>;
}

export const SECTIONS: Record<SectionKey, Section> = {
  dashboard: { label: 'Обзор', icon: LayoutDashboardIcon, letter: 'o' },
  myday: { label: 'Мой день', icon: SunIcon, letter: 'm' },
  analytics: { label: 'Аналитика', icon: ChartColumnIcon, letter: 'a' },
  tasks: { label: 'Задачи', icon: ListTodoIcon, letter: 't', view: TaskBoard },
  projects: { label: 'Проекты', icon: FolderKanbanIcon, letter: 'p' },
  calendar: { label: 'Календарь', icon: CalendarDaysIcon, letter: 'y' },
  timesheets: { label: 'Таймшиты', icon: ClockIcon, letter: 'h' },
  workload: { label: 'Загрузка', icon: GaugeIcon, letter: 'w' },
  templates: { label: 'Шаблоны задач', icon: ClipboardListIcon, letter: 'b' },
  deals: { label: 'Сделки', icon: HandshakeIcon, letter: 'd' },
  leads: { label: 'Лиды', icon: InboxIcon, letter: 'l' },
  pipelines: { label: 'Воронки', icon: GitBranchIcon, letter: 'v' },
  catalog: { label: 'Каталог', icon: PackageIcon, letter: 'j' },
  invoices: { label: 'Счета', icon: ReceiptIcon, letter: 'i' },
  automations: { label: 'Автоматизации', icon: ZapIcon, letter: 'z' },
  companies: { label: 'Компании', icon: Building2Icon, letter: 'c' },
  contacts: { label: 'Контакты', icon: ContactIcon, letter: 'k' },
  team: { label: 'Команда', icon: UsersIcon, letter: 'u' },
  settings: { label: 'Настройки', icon: SettingsIcon, letter: 's', view: SettingsView },
};

export interface SidebarGroup {
  /** None for the first group, which has no heading. */
  title: string | null;
  sections: SectionKey[];
}

export const SIDEBAR_GROUPS: SidebarGroup[] = [
  { title: null, sections: ['dashboard', 'myday'] },
  { title: 'CRM', sections: ['deals', 'leads', 'companies', 'contacts', 'pipelines', 'catalog', 'invoices'] },
  { title: 'Производство', sections: ['projects', 'tasks', 'calendar', 'timesheets', 'workload', 'templates'] },
  { title: 'Система', sections: ['analytics', 'automations', 'team', 'settings'] },
];
