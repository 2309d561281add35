import { useId } from 'react';
import { useEditorForm } from '../../frame/collection';
import { Field, submitOnModEnter, useDialogSave } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input } from '../../ui';
import { trimOrNull } from '../contacts';
import type { EditorCompany } from './companies.logic';
import { updateCompany, useEditorCompany } from './companies.queries';

export interface CompanyEditorProps {
  companyId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface Fields {
  name: string;
  industry: string;
  phone: string;
  website: string;
  address: string;
}

const EMPTY: Fields = { name: '', industry: '', phone: '', website: '', address: '' };

const toFields = (row: EditorCompany): Fields => ({
  name: row.name ?? '',
  industry: row.industry ?? '',
  phone: row.phone ?? '',
  website: row.website ?? '',
  address: row.address ?? '',
});

/**
 * The edit dialog of one company. It takes the stored row when it opens (or when the row first
 * arrives): a change synced in while the dialog is open does not wipe what is being typed.
 */
export function CompanyEditor({ companyId, open, onOpenChange }: CompanyEditorProps) {
  const db = useDatabase();
  const { data } = useEditorCompany(companyId);
  const row = data[0];
  const { form, change } = useEditorForm(open, row, toFields);
  const fields = form ?? EMPTY;
  const { saving, runSave } = useDialogSave(() => onOpenChange(false));
  const ids = useId();

  const set = (key: keyof Fields) => (event: { target: { value: string } }) => change(key, event.target.value);
  const disabled = saving || form === null || fields.name.trim() === '';

  const save = async () => {
    const name = fields.name.trim();
    if (name === '' || saving || form === null) return;
    const values = {
      name,
      industry: trimOrNull(fields.industry),
      website: trimOrNull(fields.website),
      phone: trimOrNull(fields.phone),
      address: trimOrNull(fields.address),
    };
    await runSave(() => updateCompany(db, companyId, values), 'Компания обновлена');
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined} onKeyDown={submitOnModEnter(() => void save(), disabled)}>
        <DialogHeader>
          <DialogTitle>Редактировать компанию</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <Field label="Название" htmlFor={`${ids}-name`}>
            <Input id={`${ids}-name`} value={fields.name} onChange={set('name')} />
          </Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label="Отрасль" htmlFor={`${ids}-industry`}>
              <Input id={`${ids}-industry`} value={fields.industry} onChange={set('industry')} />
            </Field>
            <Field label="Телефон" htmlFor={`${ids}-phone`}>
              <Input id={`${ids}-phone`} value={fields.phone} onChange={set('phone')} />
            </Field>
          </div>
          <Field label="Сайт" htmlFor={`${ids}-website`}>
            <Input id={`${ids}-website`} placeholder="https://" value={fields.website} onChange={set('website')} />
          </Field>
          <Field label="Адрес" htmlFor={`${ids}-address`}>
            <Input id={`${ids}-address`} value={fields.address} onChange={set('address')} />
          </Field>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Отмена
          </Button>
          <Button disabled={disabled} onClick={() => void save()}>
            Сохранить
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
