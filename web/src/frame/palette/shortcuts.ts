// The keyboard shortcuts as the help dialog and the settings list them, group by group.

export interface ShortcutEntry {
  keys: string;
  description: string;
}

export interface ShortcutGroup {
  title: string;
  entries: ShortcutEntry[];
}

const go = (letter: string, description: string): ShortcutEntry => ({ keys: `g ${letter}`, description });

export const SHORTCUT_GROUPS: ShortcutGroup[] = [
  {
    title: 'Общее',
    entries: [
      { keys: '⌘K / Ctrl+K', description: 'Командная палитра (поиск и команды)' },
      { keys: 'n', description: 'Новая запись (по текущему разделу)' },
      { keys: '?', description: 'Эта справка' },
    ],
  },
  {
    title: 'Навигация — нажмите g, затем',
    entries: [
      go('o', 'Обзор'),
      go('m', 'Мой день'),
      go('a', 'Аналитика'),
      go('t', 'Задачи'),
      go('y', 'Календарь'),
      go('p', 'Проекты'),
      go('h', 'Таймшиты'),
      go('w', 'Загрузка'),
      go('b', 'Шаблоны задач'),
      go('d', 'Сделки'),
      go('l', 'Лиды'),
      go('v', 'Воронки'),
      go('j', 'Каталог'),
      go('i', 'Счета'),
      go('z', 'Автоматизации'),
      go('c', 'Компании'),
      go('k', 'Контакты'),
      go('u', 'Команда'),
      go('s', 'Настройки'),
    ],
  },
];
