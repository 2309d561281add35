import { afterAll, describe, expect, it } from 'vitest';

import {
  dealDay,
  formatDayMonth,
  formatDayMonthYear,
  formatDayNumeric,
  formatMonthYear,
  formatMonthYearShort,
  formatWeekdayDayMonth,
  invoiceDay,
  localDayStart,
  localMonthStart,
  localQuarterStart,
  parseDay,
  parseDayNumeric,
  projectDay,
  taskDay,
  timesheetDay,
  utcDayStart,
  type DayConversion,
} from './days';

// Every case runs under each of these zones: both ends of the offsets where noon keeps its UTC
// date, both sides of Greenwich, Moscow, and a zone with a daylight-saving change.
const ZONES = ['UTC', 'Europe/Moscow', 'Asia/Kamchatka', 'Pacific/Pago_Pago', 'America/Los_Angeles', 'Europe/Berlin', 'Asia/Kolkata'];
const DAYS = ['2026-12-15', '2026-01-01', '2026-03-29', '2026-10-25', '2024-02-29', '2026-12-31'];

const originalZone = process.env.TZ;
afterAll(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

function inZone(zone: string, body: () => void): void {
  process.env.TZ = zone;
  body();
}

describe.each(ZONES)('under TZ=%s', (zone) => {
  const conversions: [string, DayConversion][] = [
    ['task', taskDay],
    ['project', projectDay],
    ['deal', dealDay],
    ['timesheet', timesheetDay],
    ['invoice', invoiceDay],
  ];

  it.each(conversions)('a %s day reads back as the picked day', (_kind, conversion) => {
    inZone(zone, () => {
      for (const day of DAYS) {
        const stored = conversion.toStored(day);
        expect(stored).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
        expect(conversion.toDay(stored)).toBe(day);
        expect(conversion.fromStored(stored!)).toBe(day);
      }
    });
  });

  it('stores each kind at its time of day', () => {
    inZone(zone, () => {
      const task = new Date(taskDay.toStored('2026-12-15')!);
      expect([task.getFullYear(), task.getMonth(), task.getDate(), task.getHours(), task.getMinutes()]).toEqual([2026, 11, 15, 12, 0]);
      expect(projectDay.toStored('2025-03-01')).toBe('2025-03-01T00:00:00.000Z');
      expect(dealDay.toStored('2025-03-01')).toBe('2025-03-01T00:00:00.000Z');
      expect(timesheetDay.toStored('2026-12-15')).toBe('2026-12-15T12:00:00.000Z');
      const invoice = new Date(invoiceDay.toStored('2026-03-29')!);
      expect([invoice.getFullYear(), invoice.getMonth(), invoice.getDate(), invoice.getHours()]).toEqual([2026, 2, 29, 0]);
    });
  });

  it('takes the date part of rows written elsewhere and the local date of invoices', () => {
    inZone(zone, () => {
      // A deadline written by another client at midnight UTC still reads as its date.
      expect(taskDay.toDay('2026-06-01T00:00:00.000Z')).toBe('2026-06-01');
      expect(projectDay.toDay('2026-06-01T23:30:00.000Z')).toBe('2026-06-01');
      // An invoice stored at Moscow's midnight shows the Moscow date only where it is that day.
      const expected = new Date('2026-05-31T21:00:00.000Z').getDate() === 1 ? '2026-06-01' : '2026-05-31';
      expect(invoiceDay.toDay('2026-05-31T21:00:00.000Z')).toBe(expected);
    });
  });

  it('gives nothing for an empty, malformed or impossible day', () => {
    inZone(zone, () => {
      for (const conversion of [taskDay, projectDay, timesheetDay, invoiceDay]) {
        for (const day of ['', '15.12.2026', '2026-02-30', '2026-13-01', '2026-1-5']) {
          expect(conversion.toStored(day)).toBeNull();
        }
        expect(conversion.toDay(null)).toBe('');
        expect(conversion.fromStored('')).toBeNull();
      }
      expect(invoiceDay.toDay('not a date')).toBe('');
    });
  });

  it('finds the starts of days, months and quarters', () => {
    inZone(zone, () => {
      const now = new Date(2026, 4, 17, 15, 30);
      expect(localDayStart(now).getTime()).toBe(new Date(2026, 4, 17).getTime());
      expect(localDayStart(now, 1).getTime()).toBe(new Date(2026, 4, 18).getTime());
      expect(localMonthStart(now).getTime()).toBe(new Date(2026, 4, 1).getTime());
      expect(localQuarterStart(now).getTime()).toBe(new Date(2026, 3, 1).getTime());
      expect(utcDayStart(new Date('2026-05-17T23:59:00.000Z'), 1).toISOString()).toBe('2026-05-18T00:00:00.000Z');
    });
  });
});

describe('ru-RU day texts', () => {
  it.each([
    ['2026-12-15', '15.12.2026', '15 дек.', '15 дек. 2026 г.', 'вт, 15 декабря'],
    ['2026-05-05', '05.05.2026', '05 мая', '5 мая 2026 г.', 'вт, 5 мая'],
    ['2026-09-01', '01.09.2026', '01 сент.', '1 сент. 2026 г.', 'вт, 1 сентября'],
    ['2026-12-14', '14.12.2026', '14 дек.', '14 дек. 2026 г.', 'пн, 14 декабря'],
    ['', '', '', '', ''],
    ['2026-02-30', '', '', '', ''],
  ])('%s', (day, numeric, dayMonth, dayMonthYear, weekday) => {
    expect(formatDayNumeric(day)).toBe(numeric);
    expect(formatDayMonth(day)).toBe(dayMonth);
    expect(formatDayMonthYear(day)).toBe(dayMonthYear);
    expect(formatWeekdayDayMonth(day)).toBe(weekday);
  });

  it('writes the same texts as the ru-RU locale of this engine', () => {
    const format = (day: string, options: Intl.DateTimeFormatOptions): string =>
      new Intl.DateTimeFormat('ru-RU', { ...options, timeZone: 'UTC' }).format(new Date(`${day}T12:00:00Z`));
    for (let month = 1; month <= 12; month += 1) {
      const day = `2026-${String(month).padStart(2, '0')}-07`;
      expect(formatDayNumeric(day)).toBe(format(day, { day: '2-digit', month: '2-digit', year: 'numeric' }));
      expect(formatDayMonth(day)).toBe(format(day, { day: '2-digit', month: 'short' }));
      expect(formatDayMonthYear(day)).toBe(format(day, { day: 'numeric', month: 'short', year: 'numeric' }));
      expect(formatWeekdayDayMonth(day)).toBe(format(day, { weekday: 'short', day: 'numeric', month: 'long' }));
      expect(formatMonthYearShort(day.slice(0, 7))).toBe(format(day, { month: 'short', year: '2-digit' }));
    }
  });

  it('reads ДД.ММ.ГГГГ', () => {
    expect(parseDayNumeric('15.12.2026')).toBe('2026-12-15');
    expect(parseDayNumeric(' 5.1.2026 ')).toBe('2026-01-05');
    expect(parseDayNumeric('29.02.2024')).toBe('2024-02-29');
    for (const text of ['29.02.2026', '2026-12-15', '15/12/2026', '15.12.26', '', '32.01.2026']) {
      expect(parseDayNumeric(text)).toBeNull();
    }
    expect(parseDayNumeric(formatDayNumeric('0099-03-04'))).toBe('0099-03-04');
  });

  it('names months', () => {
    expect(formatMonthYearShort('2026-05')).toBe('май 26 г.');
    expect(formatMonthYear('2026-12')).toBe('декабрь 2026');
    expect(formatMonthYear('2026-13')).toBe('');
    expect(parseDay('2026-12-15')).toEqual({ year: 2026, month: 12, date: 15 });
  });
});
