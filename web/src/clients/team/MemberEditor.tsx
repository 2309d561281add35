import { useId } from 'react';
import { useEditorForm } from '../../frame/collection';
import { Field, submitOnModEnter, useDialogSave } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input } from '../../ui';
import { editorTitle, memberFields, memberValues, type MemberFields } from './team.logic';
import { updateMember, useMember } from './team.queries';

export interface MemberEditorProps {
  memberId: string;
  open: boolean;
  onClose: () => void;
}

const BLANK: MemberFields = { jobTitle: '', hourlyRate: '0', monthlyRevenueGoal: '0' };

/** Job title, hourly cost and monthly plan of one member: the only member fields written offline. */
export function MemberEditor({ memberId, open, onClose }: MemberEditorProps) {
  const db = useDatabase();
  const { data } = useMember(memberId);
  const row = data[0];
  const { form, change } = useEditorForm(open, row, memberFields);
  const fields = form ?? BLANK;
  const { saving, runSave } = useDialogSave(onClose);
  const ids = useId();

  const save = async () => {
    // Before the row has arrived the fields hold no values of the member's to write.
    if (saving || form === null) return;
    await runSave(() => updateMember(db, memberId, memberValues(fields)), 'Сохранено');
  };

  const set = (key: keyof MemberFields) => (event: { target: { value: string } }) => change(key, event.target.value);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent onKeyDown={submitOnModEnter(() => void save(), saving)}>
        <DialogHeader>
          <DialogTitle>{editorTitle(row)}</DialogTitle>
          <DialogDescription>Роль и доступ меняются в веб-версии — оффлайн-очередь такие поля не принимает.</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <Field label="Должность" htmlFor={`${ids}-title`}>
            <Input id={`${ids}-title`} placeholder="Менеджер по продажам" value={fields.jobTitle} onChange={set('jobTitle')} />
          </Field>
          <Field label="Себестоимость часа, ₽" htmlFor={`${ids}-rate`}>
            <Input id={`${ids}-rate`} inputMode="decimal" value={fields.hourlyRate} onChange={set('hourlyRate')} />
          </Field>
          <Field label="Личный план продаж на месяц, ₽" htmlFor={`${ids}-plan`}>
            <Input id={`${ids}-plan`} inputMode="decimal" value={fields.monthlyRevenueGoal} onChange={set('monthlyRevenueGoal')} />
          </Field>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Отмена
          </Button>
          <Button onClick={() => void save()}>Сохранить</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
