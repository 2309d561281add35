import { describe, expect, it } from 'vitest';
import { LINK_WORDS } from './layout/NotificationBell';
import { SECTION_KEYS } from './navigation';
import { RECORD_KINDS } from './palette/palette.logic';
import { SECTION_BY_KEY, SECTIONS, SIDEBAR_GROUPS } from './sections';

describe('the sections list', () => {
  it('holds every section once, in the order of the navigation commands, each with a letter of its own', () => {
    expect(SECTIONS.map((section) => section.key)).toEqual([...SECTION_KEYS]);
    const letters = SECTIONS.map((section) => section.letter);
    expect(new Set(letters).size).toBe(letters.length);
    expect(SIDEBAR_GROUPS.flatMap((group) => group.sections).sort()).toEqual([...SECTION_KEYS].sort());
  });

  it('gives the palette its record kinds in the order their results are listed', () => {
    expect(RECORD_KINDS).toEqual(['deals', 'leads', 'projects', 'companies', 'contacts', 'tasks', 'invoices']);
    expect(RECORD_KINDS.map((kind) => SECTION_BY_KEY[kind].search?.tag)).toEqual(['Сделки', 'Лиды', 'Проекты', 'Компании', 'Контакты', 'Задачи', 'Счета']);
  });

  it('gathers the notification link words from the sections', () => {
    expect(LINK_WORDS).toEqual({
      deals: 'deals', deal: 'deals',
      tasks: 'tasks', task: 'tasks', 'my-day': 'tasks',
      leads: 'leads', lead: 'leads',
      projects: 'projects', project: 'projects',
      companies: 'companies', company: 'companies',
      contacts: 'contacts', contact: 'contacts',
    });
  });

  it('counts attention on tasks and leads only', () => {
    expect(SECTIONS.filter((section) => section.counter).map((section) => [section.key, section.counter?.tooltip])).toEqual([
      ['tasks', 'Просроченные задачи'],
      ['leads', 'Новые лиды'],
    ]);
  });
});
