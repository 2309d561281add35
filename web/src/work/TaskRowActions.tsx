import { PencilIcon, Trash2Icon } from 'lucide-react';
import { Button } from '../ui';
import { DeadlineShiftMenu } from './DeadlineShiftMenu';
import type { TaskActions } from './taskActions';
import type { TaskRow } from './tasks.logic';

/** The deadline shift menu, edit and delete: what every list row and board card ends with. */
export function TaskRowActions({ task, actions }: { task: TaskRow; actions: TaskActions }) {
  return (
    <>
      <DeadlineShiftMenu taskId={task.id} />
      <Button variant="ghost" size="icon" className="size-7" aria-label="Редактировать" onClick={() => actions.edit(task.id)}>
        <PencilIcon className="size-3.5" />
      </Button>
      <Button variant="ghost" size="icon" className="size-7" aria-label="Удалить" onClick={() => actions.askDelete(task)}>
        <Trash2Icon className="size-3.5" />
      </Button>
    </>
  );
}
