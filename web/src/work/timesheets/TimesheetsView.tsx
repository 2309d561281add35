// The timesheets section: every member's time entries of a period, by day or by project, with the
// total, CSV export, and the dialogs to add and correct entries. The totals are SQL aggregates and
// the by-day list reads only the entries in view.

import { ClockIcon, DownloadIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { useFillHeight, useWindowedList } from '../../frame/collection';
import { EmptyState, PlaceholderBars, exportCsv, withToast } from '../../frame/shared';
import type { SectionViewProps } from '../../frame/navigation';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Badge, BarRow, Button, cx } from '../../ui';
import { EditEntryDialog, NewEntryDialog, type EditedEntry } from './TimeEntryDialogs';
import {
  CSV_COLUMNS,
  NO_TASK,
  PERIODS,
  csvFileName,
  csvRow,
  dayHeading,
  formatDuration,
  periodCutoff,
  sharePercent,
  type PeriodKey,
  type TimesheetMode,
} from './time.logic';
import {
  ENTRIES_SQL,
  ENTRY_COUNT_SQL,
  csvEntries,
  deleteEntry,
  keptParams,
  useDayTotals,
  useProjectTotals,
  useTimesheetTotals,
  type EntryRow,
} from './time.queries';

const MODES: readonly { key: TimesheetMode; label: string }[] = [
  { key: 'day', label: 'По дням' },
  { key: 'project', label: 'По проектам' },
];

const ROW_ESTIMATE = 52;

function EntryLine({ entry, onEdit }: { entry: EntryRow; onEdit: (entry: EntryRow) => void }) {
  const db = useDatabase();
  const second = [entry.projectName, entry.description].filter((part) => part !== null && part !== '').join(' · ');
  return (
    <div data-slot="time-entry" className="flex items-center gap-3 border-b px-3 py-2 last:border-b-0">
      <div className="min-w-0 flex-1">
        <div className={cx('truncate text-sm', !entry.taskTitle && 'text-muted-foreground')}>{entry.taskTitle || NO_TASK}</div>
        {second ? <div className="truncate text-xs text-muted-foreground">{second}</div> : null}
      </div>
      <span className="shrink-0 text-sm tabular-nums">{formatDuration(entry.durationSeconds)}</span>
      <Button variant="ghost" size="icon" className="size-7" aria-label="Изменить запись" title="Изменить запись" onClick={() => onEdit(entry)}>
        <PencilIcon />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        className="size-7 text-muted-foreground hover:text-destructive"
        aria-label="Удалить запись"
        title="Удалить запись"
        onClick={() => void withToast(deleteEntry(db, entry.id), 'Запись удалена')}
      >
        <Trash2Icon />
      </Button>
    </div>
  );
}

function ByDay({ cutoff, height, onEdit }: { cutoff: string | null; height: number; onEdit: (entry: EntryRow) => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const { data: dayTotals } = useDayTotals(cutoff);
  const subtotal = useMemo(() => new Map(dayTotals.map((row) => [row.day, row.seconds])), [dayTotals]);
  const list = useWindowedList<EntryRow>({
    sql: ENTRIES_SQL,
    countSql: ENTRY_COUNT_SQL,
    params: keptParams(cutoff),
    estimate: ROW_ESTIMATE,
    scroller,
    container,
    page: 50,
    ...(height > 0 ? { initialHeight: height } : {}),
  });

  const rows = [];
  for (let index = list.start; index < list.end; index += 1) {
    const entry = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {entry && entry.firstOfDay === 1 ? (
          <div data-slot="day-heading" className="flex items-center justify-between border-b bg-muted/60 px-3 py-1.5 text-sm font-medium">
            <span>{dayHeading(entry.day)}</span>
            <span className="tabular-nums text-muted-foreground">{formatDuration(subtotal.get(entry.day) ?? 0)}</span>
          </div>
        ) : null}
        {entry ? <EntryLine entry={entry} onEdit={onEdit} /> : <div className="h-[52px] border-b" />}
      </div>,
    );
  }

  return (
    <div ref={scroller} data-slot="timesheet-days" className="min-h-0 overflow-y-auto rounded-md border" style={height > 0 ? { maxHeight: height } : undefined}>
      <div ref={container}>
        <div style={{ height: list.before }} />
        {rows}
        <div style={{ height: list.after }} />
      </div>
    </div>
  );
}

function ByProject({ cutoff, total }: { cutoff: string | null; total: number }) {
  const { data: projects, isLoading } = useProjectTotals(cutoff);
  if (isLoading) return <PlaceholderBars count={3} />;
  return (
    <div data-slot="timesheet-projects" className="flex flex-col gap-3 rounded-md border p-4">
      {projects.map((project) => {
        const percent = sharePercent(project.seconds, total);
        return (
          <BarRow
            key={project.name}
            className="grid-cols-[minmax(0,20rem)_1fr_9rem]"
            label={project.name}
            value={percent}
            max={100}
            display={`${formatDuration(project.seconds)} · ${percent}%`}
          />
        );
      })}
    </div>
  );
}

export function TimesheetsView(_props: SectionViewProps) {
  const db = useDatabase();
  const [period, setPeriod] = useState<PeriodKey>('7');
  const [mode, setMode] = useState<TimesheetMode>('day');
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<EditedEntry | null>(null);
  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);

  // The window rolls with the clock; a minute's step keeps the queries from starting anew at every draw.
  const now = useNow(60_000);
  const cutoff = periodCutoff(period, now);
  const { data: totals, isLoading } = useTimesheetTotals(cutoff);
  const entries = totals[0]?.entries ?? 0;
  const total = totals[0]?.seconds ?? 0;

  const download = async () => {
    const rows = await withToast(csvEntries(db, cutoff), undefined, 'Не удалось выгрузить записи');
    if (rows) exportCsv(csvFileName(period), CSV_COLUMNS, rows.map(csvRow));
  };

  let body;
  if (isLoading) body = <PlaceholderBars count={3} />;
  else if (entries === 0)
    body = <EmptyState icon={ClockIcon} title="Записей времени нет" hint="Списывайте время в карточке задачи — здесь появится сводка." />;
  else if (mode === 'day') body = <ByDay cutoff={cutoff} height={bodyHeight} onEdit={setEditing} />;
  else body = <ByProject cutoff={cutoff} total={total} />;

  return (
    <div data-slot="timesheets-view" className="mx-auto flex w-full max-w-4xl flex-col gap-3">
      <div ref={head} className="flex flex-wrap items-center gap-2">
        <div className="flex gap-1" role="group" aria-label="Период">
          {PERIODS.map((choice) => (
            <Button key={choice.key} size="sm" variant={period === choice.key ? 'default' : 'outline'} aria-pressed={period === choice.key} onClick={() => setPeriod(choice.key)}>
              {choice.label}
            </Button>
          ))}
        </div>
        <div className="flex gap-1" role="group" aria-label="Вид">
          {MODES.map((choice) => (
            <Button
              key={choice.key}
              size="sm"
              variant="ghost"
              // The current mode in the accent colours of the sidebar's current section: the secondary
              // fill alone is next to invisible on the light background.
              className={mode === choice.key ? 'bg-accent font-semibold text-accent-foreground hover:bg-accent' : 'text-muted-foreground'}
              aria-pressed={mode === choice.key}
              onClick={() => setMode(choice.key)}
            >
              {choice.label}
            </Button>
          ))}
        </div>
        <Button size="sm" variant="outline" onClick={() => setCreating(true)}>
          <PlusIcon />
          Запись
        </Button>
        {!isLoading && total > 0 ? (
          <div className="ml-auto flex items-center gap-2">
            <Button size="sm" variant="outline" title="Экспорт в CSV" onClick={() => void download()}>
              <DownloadIcon />
              CSV
            </Button>
            <Badge variant="secondary" className="text-sm leading-6">
              Итого: {formatDuration(total)}
            </Badge>
          </div>
        ) : null}
      </div>
      <div ref={bodyBox}>{body}</div>
      <NewEntryDialog open={creating} onClose={() => setCreating(false)} />
      <EditEntryDialog entry={editing} onClose={() => setEditing(null)} />
    </div>
  );
}
