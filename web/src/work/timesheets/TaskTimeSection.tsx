// The time section of a task's details panel: the logged total against the estimate, the task
// timer and minutes typed by hand. None of its writes shows a toast.

import { PlayIcon, SquareIcon } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { useSessionUser } from '../../frame/useSession';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Button, Input, cx } from '../../ui';
import { elapsedSeconds, factAgainstEstimate, formatDuration, formatElapsed, typedMinutes } from './time.logic';
import { logTypedMinutes, stopTimerAndRecord, useTaskEstimate, useTaskTime } from './time.queries';
import { startTimer, useTaskTimer } from './timerStore';

async function quietly(write: Promise<unknown>): Promise<boolean> {
  try {
    await write;
    return true;
  } catch (error) {
    console.error('time:', error);
    return false;
  }
}

/** "Стоп · 01:02", redrawn every second while the timer runs. */
function StopButton({ start, onStop }: { start: Date; onStop: () => void }) {
  const now = useNow(1000);
  return (
    <>
      <Button variant="destructive" size="sm" onClick={onStop}>
        <SquareIcon />
        Стоп · {formatElapsed(elapsedSeconds(start, now))}
      </Button>
      <span className="text-xs text-muted-foreground">идёт запись…</span>
    </>
  );
}

export function TaskTimeSection({ taskId }: { taskId: string }) {
  const db = useDatabase();
  const user = useSessionUser();
  const { data: entries } = useTaskTime(taskId);
  const { data: estimateRows } = useTaskEstimate(taskId);
  const start = useTaskTimer(taskId);
  const [minutesText, setMinutesText] = useState('');

  const total = entries.reduce((sum, entry) => sum + (Number(entry.durationSeconds) || 0), 0);
  const fact = factAgainstEstimate(total, estimateRows[0]?.estimateHours);

  const logMinutes = async () => {
    const minutes = typedMinutes(minutesText);
    if (minutes === null || user === null) return;
    if (await quietly(logTypedMinutes(db, taskId, user.id, minutes))) setMinutesText('');
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void logMinutes();
    }
  };

  return (
    <section data-slot="task-time" className="flex flex-col gap-2">
      <h4 className="flex flex-wrap items-center gap-x-2 text-xs font-medium uppercase tracking-wide text-muted-foreground">
        {/* The heading is set in capitals like the panel's other sections; the total keeps its
            lower-case units ("1 ч 30 мин", not "1 Ч 30 МИН"). */}
        <span>
          Время · <span className="normal-case">всего {formatDuration(total)}</span>
        </span>
        {fact ? (
          <span
            data-slot="fact-estimate"
            data-over={fact.over ? 'true' : 'false'}
            title="Факт / оценка (списано / план)"
            className={cx('normal-case tabular-nums', fact.over ? 'text-destructive' : 'text-emerald-600 dark:text-emerald-400')}
          >
            {fact.text}
          </span>
        ) : null}
      </h4>
      <div className="flex flex-wrap items-center gap-2">
        {start ? (
          <StopButton start={start} onStop={() => void quietly(stopTimerAndRecord(db, taskId, user))} />
        ) : (
          <Button variant="outline" size="sm" onClick={() => startTimer(taskId)}>
            <PlayIcon />
            Старт таймера
          </Button>
        )}
        <div className="ml-auto flex items-center gap-2">
          <Input
            className="h-8 w-44"
            inputMode="numeric"
            placeholder="Минут (вручную)…"
            aria-label="Минут (вручную)…"
            value={minutesText}
            onChange={(event) => setMinutesText(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <Button variant="outline" size="sm" onClick={() => void logMinutes()}>
            Списать
          </Button>
        </div>
      </div>
    </section>
  );
}

/** The time section for the task board's details panel. */
export function renderTaskTimeSection(taskId: string) {
  return <TaskTimeSection taskId={taskId} />;
}
