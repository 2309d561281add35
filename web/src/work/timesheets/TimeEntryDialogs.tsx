// The timesheets' two dialogs: a new time entry against an open task, and the correction of an
// entry's minutes and description. Both close after their write, whether it succeeded or not.

import { useId, useState } from 'react';
import { Field, MultilineText, submitOnModEnter, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { timesheetDay, utcDayOf } from '../../lib/days';
import { useDatabase } from '../../store/databaseContext';
import {
  Button,
  DateField,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '../../ui';
import { editEntryMinutes, minutesOfEntry, newEntryMinutes, storedDescription } from './time.logic';
import { insertEntry, updateEntry, useOpenTasks } from './time.queries';

interface DialogProps {
  open: boolean;
  onClose: () => void;
}

function NewEntryForm({ onClose }: { onClose: () => void }) {
  const db = useDatabase();
  const user = useSessionUser();
  const ids = useId();
  const { data: tasks } = useOpenTasks();
  const [taskId, setTaskId] = useState('');
  const [minutesText, setMinutesText] = useState('');
  // Today's UTC date, stored as the day at 12:00 UTC, which is that date in every time zone.
  const [startedAt, setStartedAt] = useState<string>(() => timesheetDay.toStored(utcDayOf(new Date())) ?? '');
  const [description, setDescription] = useState('');

  const minutes = newEntryMinutes(minutesText);
  const blocked = taskId === '' || minutes === null || startedAt === '';

  const add = async () => {
    if (blocked || minutes === null || user === null) return;
    await withToast(insertEntry(db, { taskId, minutes, startedAt, description: storedDescription(description) }, user.id), 'Запись добавлена');
    onClose();
  };

  return (
    <DialogContent onKeyDown={submitOnModEnter(() => void add(), blocked)}>
      <DialogHeader>
        <DialogTitle>Новая запись времени</DialogTitle>
        <DialogDescription className="sr-only">Задача, минуты, дата и описание записи.</DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-3">
        <Field label="Задача" htmlFor={`${ids}-task`}>
          <Select value={taskId} onValueChange={setTaskId}>
            <SelectTrigger id={`${ids}-task`}>
              <SelectValue placeholder="Выберите задачу" />
            </SelectTrigger>
            <SelectContent>
              {tasks.map((task) => (
                <SelectItem key={task.id} value={task.id}>
                  {task.title || 'Без названия'}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Минуты" htmlFor={`${ids}-minutes`}>
            <Input id={`${ids}-minutes`} type="number" min={0} autoFocus value={minutesText} onChange={(event) => setMinutesText(event.target.value)} />
          </Field>
          <Field label="Дата" htmlFor={`${ids}-date`}>
            <DateField
              id={`${ids}-date`}
              value={startedAt}
              clearable={false}
              onChange={(value) => value !== null && setStartedAt(value)}
              toStored={timesheetDay.toStored}
              fromStored={timesheetDay.fromStored}
            />
          </Field>
        </div>
        <Field label="Описание" htmlFor={`${ids}-description`}>
          <MultilineText id={`${ids}-description`} rows={2} value={description} onChange={(event) => setDescription(event.target.value)} />
        </Field>
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Отмена
        </Button>
        <Button disabled={blocked} onClick={() => void add()}>
          Добавить
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

export function NewEntryDialog({ open, onClose }: DialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      {open ? <NewEntryForm onClose={onClose} /> : null}
    </Dialog>
  );
}

export interface EditedEntry {
  id: string;
  durationSeconds: number | null;
  description: string | null;
  taskTitle: string | null;
}

function EditEntryForm({ entry, onClose }: { entry: EditedEntry; onClose: () => void }) {
  const db = useDatabase();
  const ids = useId();
  const [minutesText, setMinutesText] = useState(() => String(minutesOfEntry(entry.durationSeconds)));
  const [description, setDescription] = useState(entry.description ?? '');
  const minutes = editEntryMinutes(minutesText);
  const blocked = minutes === null;

  const save = async () => {
    if (minutes === null) return;
    await withToast(updateEntry(db, entry.id, minutes, storedDescription(description)), 'Запись обновлена');
    onClose();
  };

  return (
    <DialogContent onKeyDown={submitOnModEnter(() => void save(), blocked)}>
      <DialogHeader>
        <DialogTitle>Изменить запись времени</DialogTitle>
        <DialogDescription className={entry.taskTitle ? undefined : 'sr-only'}>{entry.taskTitle || 'Минуты и описание записи.'}</DialogDescription>
      </DialogHeader>
      <div className="flex flex-col gap-3">
        <Field label="Минуты" htmlFor={`${ids}-minutes`}>
          <Input id={`${ids}-minutes`} type="number" min={0} autoFocus value={minutesText} onChange={(event) => setMinutesText(event.target.value)} />
        </Field>
        <Field label="Описание" htmlFor={`${ids}-description`}>
          <MultilineText id={`${ids}-description`} rows={2} value={description} onChange={(event) => setDescription(event.target.value)} />
        </Field>
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Отмена
        </Button>
        <Button disabled={blocked} onClick={() => void save()}>
          Сохранить
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

export function EditEntryDialog({ entry, onClose }: { entry: EditedEntry | null; onClose: () => void }) {
  return (
    <Dialog open={entry !== null} onOpenChange={(next) => !next && onClose()}>
      {entry ? <EditEntryForm key={entry.id} entry={entry} onClose={onClose} /> : null}
    </Dialog>
  );
}
