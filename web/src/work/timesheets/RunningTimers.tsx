// The running task timers in the header, on every section: a timer started in a task's panel can
// be found and stopped from anywhere, not only from that panel. Nothing is drawn while none runs.

import { SquareIcon, TimerIcon } from 'lucide-react';
import type { Navigate } from '../../frame/navigation';
import { useSessionUser } from '../../frame/useSession';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Button, Popover, PopoverContent, PopoverTrigger } from '../../ui';
import { elapsedSeconds, formatElapsed } from './time.logic';
import { stopTimerAndRecord, useTimerTaskTitles } from './time.queries';
import { useRunningTimers, type RunningTimer } from './timerStore';

function Timers({ timers, onNavigate }: { timers: RunningTimer[]; onNavigate: Navigate }) {
  const db = useDatabase();
  const user = useSessionUser();
  const now = useNow(1000);
  const { data: titles } = useTimerTaskTitles(timers.map((timer) => timer.taskId));
  const titleOf = (taskId: string) => titles.find((row) => row.id === taskId)?.title || 'Задача';
  const latest = timers[timers.length - 1];
  const stop = (taskId: string) => {
    stopTimerAndRecord(db, taskId, user).catch((error: unknown) => console.error('time:', error));
  };

  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" aria-label="Идущие таймеры" data-slot="running-timers" className="text-destructive tabular-nums">
          <TimerIcon />
          <span className="hidden max-w-40 truncate sm:inline">{titleOf(latest.taskId)}</span>
          <span>{formatElapsed(elapsedSeconds(latest.start, now))}</span>
          {timers.length > 1 ? <span className="text-muted-foreground">+{timers.length - 1}</span> : null}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-96 p-2">
        <ul className="flex flex-col gap-1" aria-label="Идущие таймеры">
          {timers.map((timer) => {
            const title = titleOf(timer.taskId);
            return (
              <li key={timer.taskId} className="flex items-center gap-2 text-sm">
                <button
                  type="button"
                  className="min-w-0 flex-1 truncate rounded px-1 text-left hover:bg-accent"
                  title="Открыть задачу"
                  onClick={() => onNavigate('tasks', timer.taskId)}
                >
                  {title}
                </button>
                <span className="tabular-nums text-muted-foreground">{formatElapsed(elapsedSeconds(timer.start, now))}</span>
                <Button variant="destructive" size="sm" aria-label={`Остановить таймер: ${title}`} onClick={() => stop(timer.taskId)}>
                  <SquareIcon />
                  Стоп
                </Button>
              </li>
            );
          })}
        </ul>
      </PopoverContent>
    </Popover>
  );
}

export function RunningTimers({ onNavigate }: { onNavigate: Navigate }) {
  const timers = useRunningTimers();
  return timers.length > 0 ? <Timers timers={timers} onNavigate={onNavigate} /> : null;
}
