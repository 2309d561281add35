import { useId } from 'react';
import { ChoiceSelect, choicesOf, useEditorForm } from '../../frame/collection';
import { SearchSelect } from '../../frame/collection/SearchSelect';
import { Field, MultilineText, fromChoice, submitOnModEnter, toChoice, useDialogSave } from '../../frame/shared';
import { projectDay } from '../../lib/days';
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
} from '../../ui';
import { PROJECT_STATUSES, formFromProject, valuesFromProjectForm } from './projects.logic';
import { COMPANY_LABEL_SQL, companyOptions } from '../../clients/companies';
import { saveProject, useEditorProject } from './projects.queries';

const STATUS_CHOICES = choicesOf(PROJECT_STATUSES);

export interface ProjectEditorProps {
  projectId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The dialog that edits a project and saves every field in one statement. */
export function ProjectEditor({ projectId, open, onOpenChange }: ProjectEditorProps) {
  const db = useDatabase();
  const { data: rows } = useEditorProject(projectId);
  // Filled when the dialog opens, or when the row first arrives; rows synced in while it is open
  // leave the edits alone (the save then writes every field of the form).
  const { form, change } = useEditorForm(open, rows[0], formFromProject);
  const { saving, runSave } = useDialogSave(() => onOpenChange(false));
  const ids = useId();
  const blocked = saving || !form || form.name.trim() === '';

  const save = async () => {
    if (blocked || !form) return;
    await runSave(() => saveProject(db, projectId, valuesFromProjectForm(form)), 'Проект обновлён');
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="lg" onKeyDown={submitOnModEnter(() => void save(), blocked)}>
        <DialogHeader>
          <DialogTitle>Редактировать проект</DialogTitle>
          <DialogDescription className="sr-only">Название, описание, статус, дедлайн, компания и бюджет проекта.</DialogDescription>
        </DialogHeader>
        {form ? (
          <div className="flex flex-col gap-4">
            <Field label="Название" htmlFor={`${ids}-name`}>
              <Input id={`${ids}-name`} value={form.name} onChange={(event) => change('name', event.target.value)} />
            </Field>
            <Field label="Описание" htmlFor={`${ids}-description`}>
              <MultilineText id={`${ids}-description`} rows={3} value={form.description} onChange={(event) => change('description', event.target.value)} />
            </Field>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Статус" htmlFor={`${ids}-status`}>
                <ChoiceSelect id={`${ids}-status`} value={form.status} onChange={(value) => value && change('status', value)} choices={STATUS_CHOICES} />
              </Field>
              <Field label="Дедлайн" htmlFor={`${ids}-due`}>
                <DateField
                  id={`${ids}-due`}
                  value={form.due === '' ? null : projectDay.toStored(form.due)}
                  onChange={(stored) => change('due', projectDay.toDay(stored))}
                  toStored={projectDay.toStored}
                  fromStored={projectDay.fromStored}
                />
              </Field>
            </div>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Компания" htmlFor={`${ids}-company`}>
                <SearchSelect
                  id={`${ids}-company`}
                  value={fromChoice(form.company)}
                  onChange={(value) => change('company', toChoice(value))}
                  options={companyOptions}
                  labelSql={COMPANY_LABEL_SQL}
                  noneLabel="— без компании —"
                />
              </Field>
              <Field label="Бюджет, ₽" htmlFor={`${ids}-budget`}>
                {/* A text field: the engine's number field reads "1 200 000" or "850000,5" as empty, and the save would write 0. */}
                <Input
                  id={`${ids}-budget`}
                  inputMode="decimal"
                  value={form.budget}
                  onChange={(event) => change('budget', event.target.value)}
                />
              </Field>
            </div>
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
