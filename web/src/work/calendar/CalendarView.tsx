// The calendar: a six-week grid of a month with the tasks placed on their deadlines' local dates,
// at most three a day with "+N ещё" for the rest.

import { CalendarDaysIcon, ChevronLeftIcon, ChevronRightIcon } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { useSessionUser } from '../../frame/useSession';
import { localDayOf } from '../../lib/days';
import { TASK_PRIORITIES } from '../../lib/labels';
import { useNow } from '../../lib/useNow';
import { Badge, Button, cx } from '../../ui';
import { WEEKDAY_NAMES, monthGrid, monthStart, monthTitle, moreCount, priorityDot } from './calendar.logic';
import { useCalendarTasks, type CalendarTask } from './calendar.queries';

function Toggle({ on, label, onClick }: { on: boolean; label: string; onClick: () => void }) {
  return (
    <Button size="sm" variant={on ? 'default' : 'outline'} aria-pressed={on} onClick={onClick}>
      {label}
    </Button>
  );
}

export function CalendarView({ onNavigate }: SectionViewProps) {
  const user = useSessionUser();
  const now = useNow(60_000);
  const [month, setMonth] = useState(() => monthStart(new Date()));
  const [mineOnly, setMineOnly] = useState(false);
  const [hideDone, setHideDone] = useState(true);
  const monthTime = month.getTime();
  const days = useMemo(() => monthGrid(new Date(monthTime)), [monthTime]);
  const { data } = useCalendarTasks(days, { mineOnly, hideDone, userId: user?.id ?? '' });
  const today = localDayOf(now);

  const byDay = useMemo(() => {
    const map = new Map<number, CalendarTask[]>();
    for (const task of data) {
      const list = map.get(task.dayIndex);
      if (list) list.push(task);
      else map.set(task.dayIndex, [task]);
    }
    return map;
  }, [data]);

  return (
    <div data-slot="calendar-view" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="outline" size="icon" aria-label="Предыдущий месяц" onClick={() => setMonth((current) => monthStart(current, -1))}>
          <ChevronLeftIcon />
        </Button>
        <h2 className="min-w-40 text-center text-base font-semibold" data-slot="calendar-month">
          {monthTitle(month)}
        </h2>
        <Button variant="outline" size="icon" aria-label="Следующий месяц" onClick={() => setMonth((current) => monthStart(current, 1))}>
          <ChevronRightIcon />
        </Button>
        <Button variant="outline" size="sm" onClick={() => setMonth(monthStart(new Date()))}>
          Сегодня
        </Button>
        <div className="ml-auto flex gap-2">
          <Toggle on={mineOnly} label="Мои" onClick={() => setMineOnly((value) => !value)} />
          <Toggle on={hideDone} label="Скрыть готовые" onClick={() => setHideDone((value) => !value)} />
        </div>
      </div>
      <div className="grid grid-cols-7 overflow-hidden rounded-md border" role="grid" aria-label={monthTitle(month)}>
        {WEEKDAY_NAMES.map((name) => (
          <div key={name} role="columnheader" className="border-b bg-muted/60 px-2 py-1 text-xs font-medium text-muted-foreground">
            {name}
          </div>
        ))}
        {days.map((day, index) => {
          const tasks = byDay.get(index) ?? [];
          const total = tasks[0]?.total ?? 0;
          const more = moreCount(total);
          const isToday = day.day === today;
          return (
            <div
              key={day.day}
              role="gridcell"
              data-day={day.day}
              data-today={isToday ? 'true' : undefined}
              className={cx('flex min-h-24 min-w-0 flex-col gap-0.5 border-b border-r p-1 [&:nth-child(7n)]:border-r-0', !day.inMonth && 'bg-muted/40')}
            >
              <div className="flex items-center gap-1">
                <span
                  className={cx(
                    'inline-flex size-6 items-center justify-center rounded-full text-xs tabular-nums',
                    isToday && 'bg-primary font-semibold text-primary-foreground',
                    !isToday && !day.inMonth && 'text-muted-foreground/60',
                  )}
                >
                  {day.date}
                </span>
                {total > 3 ? (
                  <Badge variant="secondary" className="h-4 px-1 text-[10px] leading-4">
                    {total}
                  </Badge>
                ) : null}
              </div>
              {tasks.map((task) => {
                const done = task.status === 'DONE';
                const title = task.title || 'Без названия';
                return (
                  <button
                    key={task.id}
                    type="button"
                    title={`${title} · ${TASK_PRIORITIES.find((choice) => choice.code === task.priority)?.label ?? ''}`}
                    onClick={() => onNavigate('tasks', task.id)}
                    className="flex min-w-0 items-center gap-1 rounded px-1 text-left text-xs hover:bg-accent"
                  >
                    <span className={cx('size-1.5 shrink-0 rounded-full', priorityDot(task.priority))} />
                    <span className={cx('truncate', done && 'text-muted-foreground line-through')}>{title}</span>
                  </button>
                );
              })}
              {more > 0 ? <span className="px-1 text-[11px] text-muted-foreground">+{more} ещё</span> : null}
            </div>
          );
        })}
      </div>
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <CalendarDaysIcon className="size-4" />
        Задачи по дедлайну. Цвет точки — приоритет; клик открывает задачу.
      </p>
    </div>
  );
}
