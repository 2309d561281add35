import { useId } from 'react';
import { ChoiceSelect, choicesOf, useEditorForm } from '../frame/collection';
import { Field, MultilineText, NONE, submitOnModEnter, useDialogSave } from '../frame/shared';
import { useDatabase } from '../store/databaseContext';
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
} from '../ui';
import { AssigneeChips } from './AssigneeChips';
import { saveTask, useActiveMembers, useEditorTask, useProjects } from './tasks.queries';
import { TASK_PRIORITIES, TASK_STATUSES, formFromTask, toggleAssignee, valuesFromForm, type EditorForm, type EditorTask } from './tasks.logic';

const sameDay = (day: string) => day;
const STATUS_CHOICES = choicesOf(TASK_STATUSES);
const PRIORITY_CHOICES = choicesOf(TASK_PRIORITIES);

export interface TaskEditorProps {
  taskId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The dialog that edits every field of one task and saves them in one statement. */
export function TaskEditor({ taskId, open, onOpenChange }: TaskEditorProps) {
  const db = useDatabase();
  const { data: rows } = useEditorTask(taskId);
  const { data: projects } = useProjects();
  const { data: members } = useActiveMembers();
  const { saving, runSave } = useDialogSave(() => onOpenChange(false));
  const ids = useId();
  // Filled when the dialog opens, or when the row first arrives; rows synced in while it is open
  // leave the edits alone (the save then writes every field of the form).
  const { form, change } = useEditorForm<EditorTask, EditorForm>(open, rows[0], formFromTask);
  const blocked = saving || !form || form.title.trim() === '';

  const save = async () => {
    if (blocked || !form) return;
    await runSave(() => saveTask(db, taskId, valuesFromForm(form)), 'Задача обновлена');
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="lg" onKeyDown={submitOnModEnter(() => void save(), blocked)}>
        <DialogHeader>
          <DialogTitle>Редактировать задачу</DialogTitle>
          <DialogDescription className="sr-only">Название, описание, статус, приоритет, дедлайн, оценка, исполнители и проект задачи.</DialogDescription>
        </DialogHeader>
        {form ? (
          <div className="flex flex-col gap-4">
            <Field label="Название" htmlFor={`${ids}-title`}>
              <Input id={`${ids}-title`} value={form.title} onChange={(event) => change('title', event.target.value)} />
            </Field>
            <Field label="Описание" htmlFor={`${ids}-description`}>
              <MultilineText id={`${ids}-description`} rows={3} value={form.description} onChange={(event) => change('description', event.target.value)} />
            </Field>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Статус" htmlFor={`${ids}-status`}>
                <ChoiceSelect id={`${ids}-status`} value={form.status} onChange={(value) => value && change('status', value)} choices={STATUS_CHOICES} />
              </Field>
              <Field label="Приоритет" htmlFor={`${ids}-priority`}>
                <ChoiceSelect id={`${ids}-priority`} value={form.priority} onChange={(value) => value && change('priority', value)} choices={PRIORITY_CHOICES} />
              </Field>
            </div>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Дедлайн" htmlFor={`${ids}-due`}>
                {/* The form holds the picked day; the save turns it into the stored noon. */}
                <DateField id={`${ids}-due`} value={form.due === '' ? null : form.due} onChange={(day) => change('due', day ?? '')} toStored={sameDay} fromStored={sameDay} />
              </Field>
              <Field label="Оценка, ч" htmlFor={`${ids}-estimate`}>
                <Input
                  id={`${ids}-estimate`}
                  type="number"
                  min={0}
                  step={0.5}
                  placeholder="напр. 4"
                  value={form.estimate}
                  onChange={(event) => change('estimate', event.target.value)}
                />
              </Field>
            </div>
            <div className="flex flex-col gap-1.5">
              <span className="text-sm font-medium">Исполнители</span>
              <AssigneeChips members={members} chosen={form.assignees} onToggle={(id) => change('assignees', toggleAssignee(form.assignees, id))} />
            </div>
            <Field label="Проект" htmlFor={`${ids}-project`}>
              <Select value={form.project} onValueChange={(value) => change('project', value)}>
                <SelectTrigger id={`${ids}-project`}>
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value={NONE}>— без проекта —</SelectItem>
                  {projects.map((project) => (
                    <SelectItem key={project.id} value={project.id}>
                      {project.name ?? ''}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </Field>
          </div>
        ) : null}
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Отмена
          </Button>
          <Button onClick={() => void save()} disabled={blocked}>
            Сохранить
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
