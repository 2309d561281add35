import { describe, expect, it } from 'vitest';
import {
  csvRow,
  dayHeading,
  editEntryMinutes,
  elapsedSeconds,
  factAgainstEstimate,
  formatDuration,
  formatElapsed,
  minutesOfEntry,
  newEntryMinutes,
  parseTimerStart,
  periodCutoff,
  recordedSeconds,
  sharePercent,
  taskIdOfTimerKey,
  timerKey,
  typedMinutes,
} from './time.logic';

describe('duration and elapsed texts', () => {
  it.each([
    [0, '0 мин', '00:00'],
    [59, '0 мин', '00:59'],
    [95, '1 мин', '01:35'],
    [3599, '59 мин', '59:59'],
    [3600, '1 ч 0 мин', '1:00:00'],
    [5400, '1 ч 30 мин', '1:30:00'],
    [36_061, '10 ч 1 мин', '10:01:01'],
  ])('%i s → "%s" and "%s"', (seconds, duration, elapsed) => {
    expect(formatDuration(seconds)).toBe(duration);
    expect(formatElapsed(seconds)).toBe(elapsed);
  });

  it('reads a missing duration as nothing logged', () => {
    expect(formatDuration(null)).toBe('0 мин');
  });
});

describe('the task timer', () => {
  const start = new Date('2026-12-14T09:00:00.000Z');
  const after = (ms: number) => new Date(start.getTime() + ms);

  it('keeps its start under the task key, and only such keys name a task', () => {
    expect(timerKey('t-1')).toBe('velmora.timer.task.t-1');
    expect(taskIdOfTimerKey('velmora.timer.task.t-1')).toBe('t-1');
    expect(taskIdOfTimerKey('velmora.timer.task.')).toBeNull();
    expect(taskIdOfTimerKey('velmora.tasks.layout')).toBeNull();
  });

  it.each([
    ['2026-12-14T09:00:00.000Z', '2026-12-14T09:00:00.000Z'],
    ['', null],
    ['   ', null],
    ['not a date', null],
    [null, null],
  ])('stored start %j reads as %j', (stored, expected) => {
    expect(parseTimerStart(stored)?.toISOString() ?? null).toBe(expected);
  });

  it.each([
    // [run in ms, shown elapsed seconds, recorded seconds]
    [0, 0, 0],
    [499, 0, 0], // under half a second records nothing
    [500, 0, 1],
    [1_499, 1, 1],
    [3_600_000, 3600, 3600],
    [-5_000, 0, 0], // a clock set back never gives a negative time
  ])('a run of %i ms shows %i s and records %i s', (ms, shown, recorded) => {
    expect(elapsedSeconds(start, after(ms))).toBe(shown);
    expect(recordedSeconds(start, after(ms))).toBe(recorded);
  });

  it('shows an hour-old start as 1:00:00 after a restart', () => {
    const stored = new Date(Date.now() - 3_600_000).toISOString();
    const restored = parseTimerStart(stored);
    expect(restored).not.toBeNull();
    expect(formatElapsed(elapsedSeconds(restored as Date, new Date(restored!.getTime() + 3_600_400)))).toBe('1:00:00');
  });
});

describe('fact against estimate', () => {
  it.each([
    [95 * 60, 1.5, '1.6ч / 1.5ч', true],
    [90 * 60, 1.5, '1.5ч / 1.5ч', false], // equal is not over
    [91 * 60, 1.5, '1.5ч / 1.5ч', true], // the comparison is unrounded
    [0, 4, '0ч / 4ч', false],
    [7200, 2.25, '2ч / 2.25ч', false],
  ])('%i s against %s h → %s, over %s', (seconds, estimate, text, over) => {
    expect(factAgainstEstimate(seconds, estimate)).toEqual({ text, over });
  });

  it('is absent without an estimate', () => {
    expect(factAgainstEstimate(3600, null)).toBeNull();
  });
});

describe('typed minutes', () => {
  it.each([
    // [text, panel, new entry, edit]
    ['90', 90, 90, 90],
    [' 2.6 ', 3, 3, 3],
    ['0', null, null, 0],
    ['0.4', null, null, 0],
    ['-0.4', null, null, 0],
    ['-5', null, null, null],
    ['', null, null, null],
    ['abc', null, null, null],
    ['1,5', null, null, null],
    ['Infinity', null, null, null],
  ])('%j → panel %j, new entry %j, edit %j', (text, panel, added, edited) => {
    expect(typedMinutes(text)).toBe(panel);
    expect(newEntryMinutes(text)).toBe(added);
    const edit = editEntryMinutes(text);
    expect(edit).toBe(edited);
    if (edit !== null) expect(Object.is(edit * 60, -0)).toBe(false);
  });

  it('opens an entry of 95 s as 2 minutes, which save as 120 s', () => {
    expect(minutesOfEntry(95)).toBe(2);
    expect((editEntryMinutes(String(minutesOfEntry(95))) ?? 0) * 60).toBe(120);
    expect(minutesOfEntry(null)).toBe(0);
  });
});

describe('timesheet texts', () => {
  it('cuts a rolling window, not calendar days', () => {
    const now = new Date('2026-12-15T10:30:00.000Z');
    expect(periodCutoff('7', now)).toBe('2026-12-08T10:30:00.000Z');
    expect(periodCutoff('30', now)).toBe('2026-11-15T10:30:00.000Z');
    expect(periodCutoff('all', now)).toBeNull();
  });

  it.each([
    ['2026-12-14', 'Пн, 14 Декабря'],
    ['2026-12-13', 'Вс, 13 Декабря'],
    ['2027-01-01', 'Пт, 1 Января'],
    ['—', 'Без даты'],
  ])('heads the day %s as "%s"', (day, heading) => {
    expect(dayHeading(day)).toBe(heading);
  });

  it.each([
    [1800, 3600, 50],
    [1, 3, 33],
    [2, 3, 67],
    [0, 0, 0],
  ])('%i of %i s is %i %%', (seconds, total, percent) => {
    expect(sharePercent(seconds, total)).toBe(percent);
  });

  it('writes hours with two decimals and fills the missing cells', () => {
    expect(csvRow({ entryTime: '2026-12-14T12:00:00.000Z', durationSeconds: 5400, taskTitle: 'Бриф', projectName: 'Сайт', description: 'созвон' })).toEqual({
      date: '2026-12-14',
      task: 'Бриф',
      project: 'Сайт',
      hours: '1.50',
      description: 'созвон',
    });
    expect(csvRow({ entryTime: null, durationSeconds: 95, taskTitle: null, projectName: null, description: null })).toEqual({
      date: '—',
      task: '',
      project: '',
      hours: '0.03',
      description: '',
    });
  });
});
