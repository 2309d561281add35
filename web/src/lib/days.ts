// Days and instants. Day-valued fields (deadlines, issue and due dates, expected close dates) are
// stored as instants; each kind of record stores a picked day at its own time of day and reads it
// back its own way. A day is handled as text "YYYY-MM-DD" throughout, so that no conversion goes
// through the engine's guess at a date format.
//
// The ru-RU texts are composed from the tables below rather than by Intl.DateTimeFormat: the web
// view's ICU and Node's are different builds, and the month forms differ between ICU versions.

/** A calendar day as "YYYY-MM-DD". */
export type Day = string;

/** How one kind of record stores a picked day and which day a stored instant shows as. */
export interface DayConversion {
  /** The stored instant (ISO-8601 UTC text) of a picked day; null for an empty or malformed day. */
  toStored(day: Day): string | null;
  /** The day a stored instant shows as; empty when there is none. */
  toDay(stored: string | null | undefined): Day;
  /** The same read-back in the form the date field takes: null when there is no day. */
  fromStored(stored: string): Day | null;
}

/** A conversion from its two directions; `fromStored` follows `toDay`. */
function conversion(toStored: DayConversion['toStored'], toDay: DayConversion['toDay']): DayConversion {
  return { toStored, toDay, fromStored: (stored) => toDay(stored) || null };
}

interface DayParts {
  year: number;
  month: number; // 1–12
  date: number;
}

/** The parts of a valid "YYYY-MM-DD" day, or null (a day that does not exist, like 2026-02-30, too). */
export function parseDay(day: string | null | undefined): DayParts | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec((day ?? '').trim());
  if (!match) return null;
  const parts = { year: Number(match[1]), month: Number(match[2]), date: Number(match[3]) };
  const check = new Date(0);
  check.setUTCFullYear(parts.year, parts.month - 1, parts.date);
  if (check.getUTCFullYear() !== parts.year || check.getUTCMonth() !== parts.month - 1 || check.getUTCDate() !== parts.date) {
    return null;
  }
  return parts;
}

const pad2 = (value: number): string => String(value).padStart(2, '0');
const pad4 = (value: number): string => String(value).padStart(4, '0');

function dayText(year: number, month: number, date: number): Day {
  return `${pad4(year)}-${pad2(month)}-${pad2(date)}`;
}

function instantOf(stored: string | null | undefined): Date | null {
  if (!stored) return null;
  const instant = new Date(stored);
  return Number.isNaN(instant.getTime()) ? null : instant;
}

/** The calendar date of an instant in the local time zone. */
export function localDayOf(instant: Date): Day {
  return dayText(instant.getFullYear(), instant.getMonth() + 1, instant.getDate());
}

/** The calendar date of an instant in UTC (the first ten characters of its ISO text). */
export function utcDayOf(instant: Date): Day {
  return instant.toISOString().slice(0, 10);
}

/** The first ten characters of a stored instant: its UTC date as written. */
function storedDatePart(stored: string | null | undefined): Day {
  return stored ? stored.slice(0, 10) : '';
}

/** A picked day at a local time of that day, as ISO UTC text. */
function atLocalTime(day: Day, hours: number): string | null {
  const parts = parseDay(day);
  if (!parts) return null;
  const instant = new Date(parts.year, parts.month - 1, parts.date, hours, 0, 0, 0);
  // The Date constructor takes years below 100 as 19xx.
  if (parts.year < 100) instant.setFullYear(parts.year, parts.month - 1, parts.date);
  return instant.toISOString();
}

/** A picked day at a UTC time of that day, as ISO UTC text. */
function atUtcTime(day: Day, hours: number): string | null {
  const parts = parseDay(day);
  if (!parts) return null;
  const instant = new Date(Date.UTC(parts.year, parts.month - 1, parts.date, hours));
  if (parts.year < 100) instant.setUTCFullYear(parts.year, parts.month - 1, parts.date);
  return instant.toISOString();
}

/**
 * Task deadlines: 12:00 local time of the picked day; read back as the first ten characters of
 * the stored text. Noon keeps the UTC date equal to the picked day from UTC−12 to UTC+12.
 */
export const taskDay: DayConversion = conversion((day) => atLocalTime(day, 12), storedDatePart);

/** Project deadlines: midnight UTC of the picked day; read back as the first ten characters. */
export const projectDay: DayConversion = conversion((day) => atUtcTime(day, 0), storedDatePart);

/** Expected close dates of deals: midnight UTC, as for projects (2025-03-01 → 2025-03-01T00:00:00.000Z). */
export const dealDay: DayConversion = projectDay;

/** Time entries added in the timesheets: the picked day followed by "T12:00:00.000Z". */
export const timesheetDay: DayConversion = conversion((day) => atUtcTime(day, 12), storedDatePart);

/**
 * Invoice issue and due dates: local midnight of the picked day; read back as the local calendar
 * date of the stored instant (east of Greenwich its UTC date is the day before).
 */
export const invoiceDay: DayConversion = conversion(
  (day) => atLocalTime(day, 0),
  (stored) => {
    const instant = instantOf(stored);
    return instant ? localDayOf(instant) : '';
  },
);

// ---- moments the views compare against ---------------------------------------------------------

/** Local midnight at the start of the day `now` falls on, shifted by `days` days. */
export function localDayStart(now: Date, days = 0): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
}

/** Midnight UTC at the start of the UTC day `now` falls on, shifted by `days` days. */
export function utcDayStart(now: Date, days = 0): Date {
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() + days));
}

/** Local midnight at the start of the first day of the current month. */
export function localMonthStart(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth(), 1);
}

/** Local midnight at the start of the first day of the current quarter. */
export function localQuarterStart(now: Date): Date {
  return new Date(now.getFullYear(), now.getMonth() - (now.getMonth() % 3), 1);
}

/** Local midnight at the start of 1 January of the current year. */
export function localYearStart(now: Date): Date {
  return new Date(now.getFullYear(), 0, 1);
}

// ---- ru-RU texts ---------------------------------------------------------------------------------

/** Short month names as they follow a day number ("5 мая", "5 дек."). */
const MONTHS_SHORT = ['янв.', 'февр.', 'мар.', 'апр.', 'мая', 'июн.', 'июл.', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.'];
/** Short month names standing alone ("май 26 г."). */
const MONTHS_SHORT_ALONE = ['янв.', 'февр.', 'март', 'апр.', 'май', 'июнь', 'июль', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.'];
/** Full month names as they follow a day number ("14 декабря"). */
const MONTHS_LONG = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'];
/** Full month names standing alone ("декабрь"). */
const MONTHS_LONG_ALONE = ['январь', 'февраль', 'март', 'апрель', 'май', 'июнь', 'июль', 'август', 'сентябрь', 'октябрь', 'ноябрь', 'декабрь'];
/** Short weekday names, Sunday first as Date counts them. */
const WEEKDAYS_SHORT = ['вс', 'пн', 'вт', 'ср', 'чт', 'пт', 'сб'];

function weekdayOf(parts: DayParts): number {
  const instant = new Date(0);
  instant.setUTCFullYear(parts.year, parts.month - 1, parts.date);
  return instant.getUTCDay();
}

/** "15.12.2026"; empty for an empty or malformed day. */
export function formatDayNumeric(day: Day | null | undefined): string {
  const parts = parseDay(day);
  return parts ? `${pad2(parts.date)}.${pad2(parts.month)}.${pad4(parts.year)}` : '';
}

/**
 * A day typed as ДД.ММ.ГГГГ ("15.12.2026", also "5.1.2026" and surrounding blanks) as "YYYY-MM-DD";
 * null when the text is not such a date or names a day that does not exist.
 */
export function parseDayNumeric(text: string): Day | null {
  const match = /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(text.trim());
  if (!match) return null;
  const day = dayText(Number(match[3]), Number(match[2]), Number(match[1]));
  return parseDay(day) ? day : null;
}

/** "05 мая": two-digit day and short month name. */
export function formatDayMonth(day: Day | null | undefined): string {
  const parts = parseDay(day);
  return parts ? `${pad2(parts.date)} ${MONTHS_SHORT[parts.month - 1]}` : '';
}

/** "5 мая 2026 г.": day, short month name and year. */
export function formatDayMonthYear(day: Day | null | undefined): string {
  const parts = parseDay(day);
  return parts ? `${parts.date} ${MONTHS_SHORT[parts.month - 1]} ${parts.year} г.` : '';
}

/** "пн, 14 декабря": short weekday, day number and full month name. */
export function formatWeekdayDayMonth(day: Day | null | undefined): string {
  const parts = parseDay(day);
  return parts ? `${WEEKDAYS_SHORT[weekdayOf(parts)]}, ${parts.date} ${MONTHS_LONG[parts.month - 1]}` : '';
}

/** "май 26 г.": a month ("YYYY-MM") as its short name and two-digit year. */
export function formatMonthYearShort(month: string | null | undefined): string {
  const match = /^(\d{4})-(\d{2})$/.exec((month ?? '').trim());
  const index = match ? Number(match[2]) - 1 : -1;
  if (!match || index < 0 || index > 11) return '';
  return `${MONTHS_SHORT_ALONE[index]} ${match[1].slice(2)} г.`;
}

/** "декабрь 2026": a month ("YYYY-MM") as its full name and year. */
export function formatMonthYear(month: string | null | undefined): string {
  const match = /^(\d{4})-(\d{2})$/.exec((month ?? '').trim());
  const index = match ? Number(match[2]) - 1 : -1;
  if (!match || index < 0 || index > 11) return '';
  return `${MONTHS_LONG_ALONE[index]} ${match[1]}`;
}
