import { useState } from 'react';
import type { Database } from '../store/database';
import { useDatabase } from '../store/databaseContext';
import { ChoiceSelect } from '../frame/collection';
import { Button, DateField, Input, cx } from '../ui';
import { deleteReminder, insertReminder, setReminderRepeat, useReminders, useTaskDue } from './tasks.queries';
import {
  REMINDER_PRESETS,
  REPEAT_CHOICES,
  instantFromLocalInput,
  presetReminder,
  reminderLabel,
  remindAtForLead,
  repeatChoice,
  repeatFromChoice,
} from './tasks.logic';

export interface TaskRemindersProps {
  taskId: string;
}

// The panel's writes report nothing to the user; the console keeps a trace.
function quietly(write: (db: Database) => Promise<unknown>, db: Database): Promise<boolean> {
  return write(db).then(
    () => true,
    (error: unknown) => {
      console.error('task reminder:', error);
      return false;
    },
  );
}

const AS_DAY = (day: string) => day.slice(0, 10);

/** "YYYY-MM-DDTHH:MM" of a day and a typed time ("9:05" too), or '' while either is missing or not one. */
export function momentOf(day: string | null, time: string): string {
  const match = /^\s*(\d{1,2})[:.](\d{2})\s*$/.exec(time);
  if (!day || !match || Number(match[1]) > 23 || Number(match[2]) > 59) return '';
  return `${day}T${match[1].padStart(2, '0')}:${match[2]}`;
}

/** Lead-time chips, the task's reminders with their repeat, and a reminder at a chosen moment. */
export function TaskReminders({ taskId }: TaskRemindersProps) {
  const db = useDatabase();
  const { data: dueRows } = useTaskDue(taskId);
  const { data: reminders } = useReminders(taskId);
  // The moment as a day (YYYY-MM-DD) and a time (ЧЧ:ММ), typed apart: the web view's own date-time box
  // writes the system's format ("12/15/2026, 12:30"), not the Russian one.
  const [day, setDay] = useState<string | null>(null);
  const [time, setTime] = useState('09:00');
  const moment = momentOf(day, time);
  const dueDate = dueRows[0]?.dueDate ?? null;

  const togglePreset = (minutes: number) => {
    const lit = presetReminder(reminders, minutes);
    if (lit) {
      void quietly((d) => deleteReminder(d, lit.id), db);
      return;
    }
    const remindAt = dueDate ? remindAtForLead(dueDate, minutes) : null;
    if (remindAt) void quietly((d) => insertReminder(d, taskId, minutes, remindAt), db);
  };

  const addMoment = async () => {
    const remindAt = instantFromLocalInput(moment);
    if (!remindAt) return;
    if (await quietly((d) => insertReminder(d, taskId, null, remindAt), db)) setDay(null);
  };

  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap gap-1.5">
        {REMINDER_PRESETS.map((preset) => {
          const lit = presetReminder(reminders, preset.minutes) !== undefined;
          return (
            <button
              key={preset.minutes}
              type="button"
              aria-pressed={lit}
              disabled={!dueDate}
              onClick={() => togglePreset(preset.minutes)}
              className={cx(
                'rounded-full border px-2.5 py-0.5 text-xs transition-colors outline-none focus-visible:ring-2 focus-visible:ring-ring/40',
                'disabled:cursor-not-allowed disabled:opacity-40',
                lit ? 'border-primary bg-primary text-primary-foreground' : 'hover:bg-accent',
              )}
            >
              {preset.label}
            </button>
          );
        })}
      </div>
      {!dueDate ? <p className="text-xs text-muted-foreground">Укажите дедлайн, чтобы включить напоминания «за N до срока».</p> : null}
      {reminders.length > 0 ? (
        <ul className="flex flex-col gap-1">
          {reminders.map((reminder) => (
            <li key={reminder.id} className="flex items-center gap-2 text-sm">
              <span className="min-w-24">{reminderLabel(reminder)}</span>
              <div className="w-40 shrink-0">
                <ChoiceSelect
                  size="sm"
                  aria-label="Повтор"
                  value={repeatChoice(reminder.repeatEvery)}
                  onChange={(value) => value && void quietly((d) => setReminderRepeat(d, reminder.id, repeatFromChoice(value)), db)}
                  choices={REPEAT_CHOICES}
                />
              </div>
              <Button variant="ghost" size="icon" className="size-7" aria-label="Удалить напоминание" onClick={() => void quietly((d) => deleteReminder(d, reminder.id), db)}>
                ✕
              </Button>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="flex items-center gap-2">
        <DateField className="w-40" aria-label="Напомнить в" value={day} onChange={setDay} toStored={AS_DAY} fromStored={AS_DAY} />
        <Input className="h-8 w-20" aria-label="Время напоминания" placeholder="ЧЧ:ММ" inputMode="numeric" value={time} onChange={(event) => setTime(event.target.value)} />
        <Button variant="outline" size="icon" className="size-8" aria-label="Добавить напоминание" disabled={moment === ''} onClick={() => void addMoment()}>
          +
        </Button>
      </div>
    </div>
  );
}
