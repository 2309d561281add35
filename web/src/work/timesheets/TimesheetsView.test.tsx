// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SectionViewProps } from '../../frame/navigation';
import { renderSection, type Seed } from '../../test/renderSection';
import { timesheetsSection } from './section';
import { ENTRIES_SQL, keptParams, type EntryRow } from './time.queries';
import { TimesheetsView } from './TimesheetsView';

const originalZone = process.env.TZ;
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

const NOW = '2026-12-15T07:00:00.000Z';

const SEED: Seed = {
  Project: [{ id: 'p1', name: 'Сайт' }],
  Task: [
    { id: 't1', title: 'Бриф', status: 'TODO', projectId: 'p1' },
    { id: 't2', title: 'Макет', status: 'IN_PROGRESS' },
    { id: 't3', title: 'Закрытая', status: 'DONE' },
  ],
  TimeLog: [
    // Added in the timesheets for the 14th: noon UTC, the 14th in every zone.
    { id: 'e1', taskId: 't1', durationSeconds: 3600, isManual: 1, startedAt: '2026-12-14T12:00:00.000Z', description: 'созвон', createdAt: '2026-12-15T06:00:00.000Z' },
    // A timer started at 01:00 on the 14th in Moscow: the 13th in UTC.
    { id: 'e2', taskId: 't2', durationSeconds: 1800, isManual: 0, startedAt: '2026-12-13T22:00:00.000Z', endedAt: '2026-12-13T22:30:00.000Z', createdAt: '2026-12-13T22:30:00.000Z' },
    // Its task was deleted.
    { id: 'e3', taskId: 'gone', durationSeconds: 95, isManual: 1, createdAt: '2026-12-14T15:00:00.000Z' },
    // No time at all: kept by every period.
    { id: 'e4', taskId: 't1', durationSeconds: 600, isManual: 1 },
    // Outside the last 7 days.
    { id: 'e5', taskId: 't1', durationSeconds: 7200, isManual: 1, startedAt: '2026-11-01T12:00:00.000Z', createdAt: '2026-11-01T12:00:00.000Z' },
  ],
};

const headings = () => [...document.querySelectorAll('[data-slot="day-heading"]')].map((node) => node.textContent);
const lines = () => [...document.querySelectorAll('[data-slot="time-entry"]')].map((node) => node.textContent);
const lineOf = (text: string) => [...document.querySelectorAll<HTMLElement>('[data-slot="time-entry"]')].find((node) => node.textContent?.includes(text)) as HTMLElement;

async function openTimesheets(zone = 'Europe/Moscow') {
  process.env.TZ = zone;
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(NOW));
  const view = await renderSection(timesheetsSection, { seed: SEED });
  await screen.findByText('Итого: 1 ч 41 мин');
  return view;
}

describe('timesheets view', () => {
  it.each(['Europe/Moscow', 'America/New_York', 'Pacific/Kiritimati'])('groups the last 7 days by UTC date under TZ=%s, newest first, and sums them by project', async (zone) => {
    await openTimesheets(zone);
    await waitFor(() => expect(headings()).toEqual(['Пн, 14 Декабря1 ч 1 мин', 'Вс, 13 Декабря30 мин', 'Без даты10 мин']));
    expect(lines()).toEqual(['— без задачи —1 мин', 'БрифСайт · созвон1 ч 0 мин', 'Макет30 мин', 'БрифСайт10 мин']);

    fireEvent.click(screen.getByRole('button', { name: 'По проектам' }));
    const projects = await screen.findByText('Сайт');
    const rows = [...document.querySelectorAll('[data-slot="bar-row"]')].map((row) => row.textContent);
    expect(projects).toBeTruthy();
    expect(rows).toEqual(['Сайт1 ч 10 мин · 69%', 'Без проекта31 мин · 31%']);

    fireEvent.click(screen.getByRole('button', { name: 'Всё' }));
    await screen.findByText('Итого: 3 ч 41 мин');
    await waitFor(() => expect([...document.querySelectorAll('[data-slot="bar-row"]')].map((row) => row.textContent)[0]).toBe('Сайт3 ч 10 мин · 86%'));
  });

  it('marks the first entry of a day over the whole period, so a page cut in mid-day draws no second heading', async () => {
    const view = await openTimesheets();
    const page = await view.db.getAll<EntryRow>(`${ENTRIES_SQL} LIMIT ? OFFSET ?`, [...keptParams(null), 3, 1]);
    expect(page.map((row) => [row.id, row.day, row.firstOfDay])).toEqual([
      ['e1', '2026-12-14', 0],
      ['e2', '2026-12-13', 1],
      ['e5', '2026-11-01', 1],
    ]);
  });

  it('exports the kept entries as CSV under the period name', async () => {
    await openTimesheets();
    let written: { name: string; text: string } | null = null;
    const created: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      created.push(blob as Blob);
      return 'blob:test';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      written = { name: this.download, text: '' };
    });
    fireEvent.click(screen.getByRole('button', { name: 'CSV' }));
    await waitFor(() => expect(written).not.toBeNull());
    expect(written!.name).toBe('timesheets-7.csv');
    const text = await created[0].text();
    expect(text.replace(/^\uFEFF/, '').split('\n')).toEqual([
      'Дата,Задача,Проект,Часы,Описание',
      '2026-12-14,,,0.03,',
      '2026-12-14,Бриф,Сайт,1.00,созвон',
      '2026-12-13,Макет,,0.50,',
      '—,Бриф,Сайт,0.17,',
    ]);
  });

  it('adds an entry at noon UTC of the chosen day, edits and deletes entries', async () => {
    const view = await openTimesheets();
    fireEvent.click(screen.getByRole('button', { name: 'Запись' }));
    const dialog = await screen.findByRole('dialog', { name: 'Новая запись времени' });
    const add = within(dialog).getByRole('button', { name: 'Добавить' });
    const minutes = within(dialog).getByLabelText('Минуты');
    expect((within(dialog).getByLabelText('Дата') as HTMLInputElement).value).toBe('15.12.2026');

    fireEvent.keyDown(within(dialog).getByRole('combobox'), { key: 'Enter' });
    expect((await screen.findAllByRole('option')).map((option) => option.textContent)).toEqual(expect.arrayContaining(['Бриф', 'Макет']));
    expect(screen.queryByRole('option', { name: 'Закрытая' })).toBeNull();
    fireEvent.keyDown(screen.getByRole('option', { name: 'Макет' }), { key: 'Enter' });
    for (const typed of ['', '-5', '0', '0.4', 'abc']) {
      fireEvent.change(minutes, { target: { value: typed } });
      expect(add.hasAttribute('disabled')).toBe(true);
    }
    fireEvent.change(minutes, { target: { value: '45' } });
    const date = within(dialog).getByLabelText('Дата');
    fireEvent.change(date, { target: { value: '14.12.2026' } });
    fireEvent.blur(date);
    fireEvent.change(within(dialog).getByLabelText('Описание'), { target: { value: '  правки  ' } });
    expect(add.hasAttribute('disabled')).toBe(false);
    fireEvent.click(add);
    await screen.findByText('Запись добавлена');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await view.db.getAll('SELECT durationSeconds, isManual, startedAt, endedAt, description, userId, createdAt FROM "TimeLog" WHERE taskId = ? AND id != ?', ['t2', 'e2'])).toEqual([
      { durationSeconds: 2700, isManual: 1, startedAt: '2026-12-14T12:00:00.000Z', endedAt: null, description: 'правки', userId: 'u-owner', createdAt: NOW },
    ]);
    await screen.findByText('Итого: 2 ч 26 мин');

    // An entry of 95 s opens as 2 minutes; saving it unchanged stores 120 s.
    fireEvent.click(within(lineOf('— без задачи —')).getByRole('button', { name: 'Изменить запись' }));
    const edit = await screen.findByRole('dialog', { name: 'Изменить запись времени' });
    expect((within(edit).getByLabelText('Минуты') as HTMLInputElement).value).toBe('2');
    fireEvent.click(within(edit).getByRole('button', { name: 'Сохранить' }));
    await screen.findByText('Запись обновлена');
    expect(await view.db.getAll('SELECT durationSeconds, updatedAt FROM "TimeLog" WHERE id = ?', ['e3'])).toEqual([{ durationSeconds: 120, updatedAt: NOW }]);

    // 0 minutes are allowed in the edit dialog.
    fireEvent.click(within(lineOf('Макет')).getAllByRole('button', { name: 'Изменить запись' })[0]);
    const zero = await screen.findByRole('dialog', { name: 'Изменить запись времени' });
    fireEvent.change(within(zero).getByLabelText('Минуты'), { target: { value: '-1' } });
    expect(within(zero).getByRole('button', { name: 'Сохранить' }).hasAttribute('disabled')).toBe(true);
    fireEvent.change(within(zero).getByLabelText('Минуты'), { target: { value: '0' } });
    fireEvent.keyDown(within(zero).getByLabelText('Минуты'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await screen.findByText('0 мин');
    expect(await view.db.getAll('SELECT COUNT(*) AS n FROM "TimeLog" WHERE durationSeconds = 0')).toEqual([{ n: 1 }]);

    fireEvent.click(within(lineOf('10 мин')).getByRole('button', { name: 'Удалить запись' }));
    await screen.findByText('Запись удалена');
    expect(await view.db.getAll('SELECT id FROM "TimeLog" WHERE id = ?', ['e4'])).toEqual([]);
  });

  it('shows the empty state for a period without entries, and settles however often it is drawn', async () => {
    let commits = 0;
    function Counted(props: SectionViewProps) {
      return (
        <Profiler id="timesheets" onRender={() => (commits += 1)}>
          <TimesheetsView {...props} />
        </Profiler>
      );
    }
    const view = await renderSection(Counted, { seed: { TimeLog: [{ id: 'old', durationSeconds: 60, startedAt: '2000-01-01T12:00:00.000Z' }] } });
    await screen.findByText('Записей времени нет');
    expect(screen.queryByRole('button', { name: 'CSV' })).toBeNull();
    // Rounds of an animation frame (the store's re-runs wait for one) and then a read answered by
    // the store after everything the view asked before it: a view that keeps asking and drawing
    // draws again within every round.
    const rounds = (count: number) =>
      act(async () => {
        for (let round = 0; round < count; round += 1) {
          await new Promise((resolve) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(resolve) : setTimeout(resolve, 0)));
          await view.db.getAll('SELECT 1');
        }
      });
    for (let pass = 0; pass < 5; pass += 1) view.retarget(undefined);
    // Settled: ten rounds without a commit. A loaded machine may answer the last reads a few
    // rounds late, so it tries up to twenty times; a view that keeps drawing never pauses.
    let settled = -1;
    for (let attempt = 0; attempt < 20 && settled !== commits; attempt += 1) {
      settled = commits;
      await rounds(10);
    }
    expect(commits).toBe(settled);
    expect(settled).toBeLessThanOrEqual(12);
  });
});
