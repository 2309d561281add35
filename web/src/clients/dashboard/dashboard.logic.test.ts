import { afterAll, describe, expect, it } from 'vitest';
import { closeDateTone, dateHeading, greeting, referenceInstants, revenueBox, taskDueTone } from './dashboard.logic';

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

describe('greeting by the local hour', () => {
  it.each<[number, string]>([
    [0, 'Доброй ночи, Анна'],
    [5, 'Доброй ночи, Анна'],
    [6, 'Доброе утро, Анна'],
    [11, 'Доброе утро, Анна'],
    [12, 'Добрый день, Анна'],
    [17, 'Добрый день, Анна'],
    [18, 'Добрый вечер, Анна'],
    [23, 'Добрый вечер, Анна'],
  ])('%i h → %s', (hour, text) => {
    expect(greeting(new Date(2026, 11, 15, hour, 59), 'Анна')).toBe(text);
  });

  it('leaves the name out when the user has none, and capitalises every word of the date', () => {
    expect(greeting(new Date(2026, 11, 15, 9), '')).toBe('Доброе утро');
    expect(dateHeading(new Date(2026, 11, 15, 9))).toBe('Вторник, 15 Декабря');
  });
});

describe('revenue box', () => {
  it.each<[string, number | null, number | null, { figure: string; line: string; percent: number | null; reached: boolean }]>([
    ['no goal (NULL)', 120_000, null, { figure: '₽120\u00a0тыс.', line: 'Цель месяца не задана', percent: null, reached: false }],
    ['no goal (0), no revenue', 0, 0, { figure: '—', line: 'Цель месяца не задана', percent: null, reached: false }],
    ['half way', 500_000, 1_000_000, { figure: '₽500\u00a0тыс.', line: 'из ₽1\u00a0млн · 50%', percent: 50, reached: false }],
    ['150 % is capped at 100 and green', 1_500_000, 1_000_000, { figure: '₽1,5\u00a0млн', line: 'из ₽1\u00a0млн · 100%', percent: 100, reached: true }],
    ['rounds the percent', 333_333, 1_000_000, { figure: '₽333,3\u00a0тыс.', line: 'из ₽1\u00a0млн · 33%', percent: 33, reached: false }],
  ])('%s', (_case, revenue, goal, expected) => {
    expect(revenueBox(revenue, goal)).toEqual(expected);
  });
});

describe('dates of the lists', () => {
  it.each(['Europe/Moscow', 'America/Los_Angeles', 'UTC'])('in %s a task due at 00:30 today is amber, 23:00 yesterday red', (zone) => {
    process.env.TZ = zone;
    const now = new Date(2026, 11, 15, 14, 0);
    const { todayStart, tomorrowStart } = referenceInstants(now);
    expect(taskDueTone(new Date(2026, 11, 15, 0, 30).toISOString(), todayStart).tone).toBe('today');
    expect(taskDueTone(new Date(2026, 11, 14, 23, 0).toISOString(), todayStart)).toEqual({ tone: 'overdue', tooltip: 'Просрочено' });
    // A task due tomorrow is not even listed: the query stops before tomorrow's start.
    expect(new Date(2026, 11, 16, 0, 0).toISOString() < tomorrowStart).toBe(false);
  });

  it('an expected close date is overdue only once its whole UTC day has passed', () => {
    const now = new Date('2026-12-15T10:00:00.000Z');
    expect(closeDateTone('2026-12-15T00:00:00.000Z', now)).toEqual({ tone: 'upcoming', tooltip: 'Ожидаемое закрытие' });
    expect(closeDateTone('2026-12-14T00:00:00.000Z', now)).toEqual({ tone: 'overdue', tooltip: 'Просрочено закрытие' });
  });
});
