import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { useSessionUser } from '../frame/useSession';
import type { Database } from '../store/database';
import { useDatabase } from '../store/databaseContext';
import { Button, Checkbox, Input, cx } from '../ui';
import { AssigneeChips } from './AssigneeChips';
import { TaskReminders } from './TaskReminders';
import {
  deleteTask,
  insertChecklistItem,
  insertComment,
  insertSubtask,
  setChecklistItemDone,
  toggleTaskAssignee,
  updateTaskStatus,
  useActiveMembers,
  useChecklist,
  useComments,
  useSubtasks,
  useTaskAssignees,
} from './tasks.queries';
import { parseAssigneeIds, toggledDoneStatus } from './tasks.logic';

export interface TaskDetailsPanelProps {
  taskId: string;
  /** The time section (logged time, estimate, timer), drawn between reminders and comments. */
  timeSection?: ReactNode;
}

// None of the panel's writes shows a toast; a failure leaves the typed text in its field.
async function quietly(write: Promise<unknown>): Promise<boolean> {
  try {
    await write;
    return true;
  } catch (error) {
    console.error('task details:', error);
    return false;
  }
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h4 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{title}</h4>
      {children}
    </section>
  );
}

interface AddLineProps {
  placeholder: string;
  button: string;
  buttonLabel: string;
  onAdd: (text: string) => Promise<boolean>;
}

/** A field and its button: Enter or the button adds the trimmed text; blank adds nothing. */
function AddLine({ placeholder, button, buttonLabel, onAdd }: AddLineProps) {
  const [text, setText] = useState('');
  const add = async () => {
    const trimmed = text.trim();
    if (trimmed === '') return;
    if (await onAdd(trimmed)) setText('');
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void add();
    }
  };
  return (
    <div className="flex items-center gap-2">
      <Input className="h-8" placeholder={placeholder} aria-label={placeholder} value={text} onChange={(event) => setText(event.target.value)} onKeyDown={onKeyDown} />
      <Button variant="outline" size="sm" aria-label={buttonLabel} onClick={() => void add()}>
        {button}
      </Button>
    </div>
  );
}

function Assignees({ taskId, db }: { taskId: string; db: Database }) {
  const { data: members } = useActiveMembers();
  const { data: rows } = useTaskAssignees(taskId);
  const chosen = parseAssigneeIds(rows[0]?.assigneeIds);
  return <AssigneeChips members={members} chosen={chosen} onToggle={(userId) => void quietly(toggleTaskAssignee(db, taskId, userId))} />;
}

function Subtasks({ taskId, db }: { taskId: string; db: Database }) {
  const { data: subtasks } = useSubtasks(taskId);
  return (
    <>
      {subtasks.length > 0 ? (
        <ul className="flex flex-col gap-1">
          {subtasks.map((subtask) => {
            const done = subtask.status === 'DONE';
            return (
              <li key={subtask.id} className="flex items-center gap-2 text-sm">
                <Checkbox
                  checked={done}
                  aria-label={subtask.title ?? 'Подзадача'}
                  onCheckedChange={() => void quietly(updateTaskStatus(db, subtask.id, toggledDoneStatus(subtask.status)))}
                />
                <span className={cx('flex-1', done && 'text-muted-foreground line-through')}>{subtask.title}</span>
                <Button variant="ghost" size="icon" className="size-6" aria-label="Удалить подзадачу" onClick={() => void quietly(deleteTask(db, subtask.id))}>
                  ✕
                </Button>
              </li>
            );
          })}
        </ul>
      ) : null}
      <AddLine placeholder="Новая подзадача…" button="+" buttonLabel="Добавить подзадачу" onAdd={(title) => quietly(insertSubtask(db, taskId, title))} />
    </>
  );
}

function Checklist({ taskId, db }: { taskId: string; db: Database }) {
  const { data: items } = useChecklist(taskId);
  return (
    <>
      {items.length > 0 ? (
        <ul className="flex flex-col gap-1">
          {items.map((item) => {
            const done = item.isDone === 1;
            return (
              <li key={item.id} className="flex items-center gap-2 text-sm">
                <Checkbox checked={done} aria-label={item.text ?? 'Пункт'} onCheckedChange={() => void quietly(setChecklistItemDone(db, item.id, !done))} />
                <span className={cx(done && 'text-muted-foreground line-through')}>{item.text}</span>
              </li>
            );
          })}
        </ul>
      ) : null}
      <AddLine placeholder="Пункт чек-листа…" button="+" buttonLabel="Добавить пункт" onAdd={(text) => quietly(insertChecklistItem(db, taskId, text))} />
    </>
  );
}

function Comments({ taskId, db }: { taskId: string; db: Database }) {
  const { data: comments } = useComments(taskId);
  const user = useSessionUser();
  return (
    <>
      {comments.length > 0 ? (
        <ul className="flex flex-col gap-1 text-sm">
          {comments.map((comment) => (
            <li key={comment.id}>
              <span className="font-semibold">{comment.authorName}</span>
              {': '}
              <span>{comment.body}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <AddLine placeholder="Комментарий…" button="Отпр." buttonLabel="Отправить комментарий" onAdd={(body) => quietly(insertComment(db, taskId, body, user))} />
    </>
  );
}

/** Everything about one task beyond its row: assignees, subtasks, checklist, reminders, time, comments. */
export function TaskDetailsPanel({ taskId, timeSection }: TaskDetailsPanelProps) {
  const db = useDatabase();
  return (
    <div data-slot="task-details" className="flex flex-col gap-4 rounded-md border bg-card p-4 text-card-foreground">
      <Section title="Исполнители">
        <Assignees taskId={taskId} db={db} />
      </Section>
      <Section title="Подзадачи">
        <Subtasks taskId={taskId} db={db} />
      </Section>
      <Section title="Чек-лист">
        <Checklist taskId={taskId} db={db} />
      </Section>
      <Section title="Напоминания">
        <TaskReminders taskId={taskId} />
      </Section>
      {timeSection}
      <Section title="Комментарии">
        <Comments taskId={taskId} db={db} />
      </Section>
    </div>
  );
}
