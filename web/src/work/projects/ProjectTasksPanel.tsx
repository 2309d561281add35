import { PlusIcon } from 'lucide-react';
import { useState } from 'react';
import { submitOnEnter, withToast } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Input, cx } from '../../ui';
import { insertProjectTask, useProjectTasks } from './projects.queries';

/** Under an expanded project row: its newest tasks (subtasks too) and a field to add one. */
export function ProjectTasksPanel({ projectId }: { projectId: string }) {
  const db = useDatabase();
  const { data: tasks, isLoading } = useProjectTasks(projectId);
  const [title, setTitle] = useState('');

  const add = async () => {
    const trimmed = title.trim();
    if (trimmed === '') return;
    const done = await withToast(insertProjectTask(db, projectId, trimmed).then(() => true), 'Задача добавлена');
    if (done) setTitle('');
  };

  return (
    <div data-slot="project-tasks" className="flex flex-col gap-2 rounded-md border bg-muted/30 p-3 text-sm">
      {isLoading ? null : tasks.length === 0 ? (
        <p className="text-muted-foreground">В проекте пока нет задач.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {tasks.map((task) => {
            const done = task.status === 'DONE';
            return (
              <li key={task.id} data-slot="project-task" className="flex items-center gap-2">
                <span className={cx('size-2 shrink-0 rounded-full', done ? 'bg-emerald-500' : 'bg-muted-foreground/40')} />
                <span className={cx('truncate', done && 'text-muted-foreground line-through')}>{task.title}</span>
              </li>
            );
          })}
        </ul>
      )}
      <div className="flex items-center gap-2">
        <Input
          className="h-8"
          placeholder="Новая задача в проект…"
          aria-label="Новая задача в проект…"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onKeyDown={submitOnEnter(() => void add())}
        />
        <Button size="icon" className="size-8" aria-label="Добавить задачу" disabled={title.trim() === ''} onClick={() => void add()}>
          <PlusIcon />
        </Button>
      </div>
    </div>
  );
}
