// The dashboard's pure parts: the moments its queries compare against, the greeting, the
// revenue box and the colours of due dates.

import { localDayStart, localMonthStart } from '../../lib/days';
import { formatMoneyCompact } from '../../lib/money';

const DAY_MS = 86_400_000;

export interface ReferenceInstants {
  monthStart: string;
  todayStart: string;
  tomorrowStart: string;
  weekAgo: string;
  weekAhead: string;
}

/** The instants the dashboard's queries compare with, as ISO UTC text. */
export function referenceInstants(now: Date): ReferenceInstants {
  return {
    monthStart: localMonthStart(now).toISOString(),
    todayStart: localDayStart(now).toISOString(),
    tomorrowStart: localDayStart(now, 1).toISOString(),
    weekAgo: new Date(now.getTime() - 7 * DAY_MS).toISOString(),
    weekAhead: new Date(now.getTime() + 7 * DAY_MS).toISOString(),
  };
}

/** "Доброй ночи" 0–5, "Доброе утро" 6–11, "Добрый день" 12–17, "Добрый вечер" 18–23, by the local hour. */
export function greeting(now: Date, name: string | null | undefined): string {
  const hour = now.getHours();
  const words = hour < 6 ? 'Доброй ночи' : hour < 12 ? 'Доброе утро' : hour < 18 ? 'Добрый день' : 'Добрый вечер';
  return name ? `${words}, ${name}` : words;
}

/** Today as long weekday, day and long month, every word with a capital: "Вторник, 15 Декабря". */
export function dateHeading(now: Date): string {
  // Written out rather than left to Intl, whose weekday and month words differ between ICU builds.
  const text = `${WEEKDAYS_LONG[now.getDay()]}, ${now.getDate()} ${MONTHS_GENITIVE[now.getMonth()]}`;
  return text.replace(/(^|\s)(\p{L})/gu, (_match, space: string, letter: string) => space + letter.toLocaleUpperCase('ru-RU'));
}

const WEEKDAYS_LONG = ['воскресенье', 'понедельник', 'вторник', 'среда', 'четверг', 'пятница', 'суббота'];
const MONTHS_GENITIVE = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'];

export interface RevenueBox {
  /** The month's revenue in roubles, compact; "—" at 0. */
  figure: string;
  /** "из {goal} · {percent}%" with a goal, else "Цель месяца не задана". */
  line: string;
  /** 0–100, or null without a goal (no bar). */
  percent: number | null;
  reached: boolean;
}

export function revenueBox(revenue: number | null | undefined, goal: number | null | undefined): RevenueBox {
  const earned = Number(revenue ?? 0) || 0;
  const target = Number(goal ?? 0) || 0;
  const figure = formatMoneyCompact([{ currency: 'RUB', sum: earned }]);
  if (target <= 0) return { figure, line: 'Цель месяца не задана', percent: null, reached: false };
  const percent = Math.min(100, Math.round((earned / target) * 100));
  return {
    figure,
    line: `из ${formatMoneyCompact([{ currency: 'RUB', sum: target }])} · ${percent}%`,
    percent,
    reached: earned >= target,
  };
}

/** A task's due date against today: red before today, amber today. */
export function taskDueTone(dueDate: string, todayStart: string): { tone: 'overdue' | 'today'; tooltip: string } {
  return dueDate < todayStart ? { tone: 'overdue', tooltip: 'Просрочено' } : { tone: 'today', tooltip: 'Дедлайн сегодня' };
}

/** An expected close date: overdue once the end of its UTC day lies before now. */
export function closeDateTone(expectedCloseAt: string, now: Date): { tone: 'overdue' | 'upcoming'; tooltip: string } {
  const day = expectedCloseAt.slice(0, 10);
  const endOfDay = Date.parse(`${day}T23:59:59.999Z`);
  return Number.isFinite(endOfDay) && endOfDay < now.getTime()
    ? { tone: 'overdue', tooltip: 'Просрочено закрытие' }
    : { tone: 'upcoming', tooltip: 'Ожидаемое закрытие' };
}
