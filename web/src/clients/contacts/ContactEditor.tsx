import { useId } from 'react';
import { useEditorForm } from '../../frame/collection';
import { SearchSelect } from '../../frame/collection/SearchSelect';
import { Field, NONE, fromChoice, submitOnModEnter, toChoice, useDialogSave } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input } from '../../ui';
import { COMPANY_LABEL_SQL, companyOptions } from '../companies';
import { trimOrNull, type EditorContact } from './contacts.logic';
import { insertContact, updateContact, useEditorContact } from './contacts.queries';

export interface ContactEditorProps {
  /** A contact id edits that contact; none creates one. */
  contactId: string | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface Fields {
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  position: string;
  company: string;
}

const EMPTY: Fields = { firstName: '', lastName: '', email: '', phone: '', position: '', company: NONE };

const toFields = (row: EditorContact): Fields => ({
  firstName: row.firstName ?? '',
  lastName: row.lastName ?? '',
  email: row.email ?? '',
  phone: row.phone ?? '',
  position: row.position ?? '',
  company: toChoice(row.companyId),
});

/**
 * The contact dialog, for creating and for editing. An edited contact's row is taken when the
 * dialog opens (or when the row first arrives), so a change synced in meanwhile does not wipe
 * what is being typed. A company that no longer exists stays the chosen value (the select then
 * shows no entry for it) and is saved unchanged unless another one is chosen.
 */
export function ContactEditor({ contactId, open, onOpenChange }: ContactEditorProps) {
  const db = useDatabase();
  const { data } = useEditorContact(contactId ?? '');
  const row = contactId === null ? undefined : data[0];
  const { form, change } = useEditorForm(open, row, toFields, contactId === null ? () => EMPTY : undefined);
  const fields = form ?? EMPTY;
  const { saving, runSave } = useDialogSave(() => onOpenChange(false));
  const ids = useId();

  const set = (key: keyof Fields) => (event: { target: { value: string } }) => change(key, event.target.value);
  const disabled = saving || form === null || fields.firstName.trim() === '';

  const save = async () => {
    const firstName = fields.firstName.trim();
    if (firstName === '' || saving || form === null) return;
    const values = {
      firstName,
      lastName: trimOrNull(fields.lastName),
      email: trimOrNull(fields.email),
      phone: trimOrNull(fields.phone),
      position: trimOrNull(fields.position),
      companyId: fromChoice(fields.company),
    };
    if (contactId === null) await runSave(() => insertContact(db, values), 'Контакт создан');
    else await runSave(() => updateContact(db, contactId, values), 'Контакт обновлён');
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent aria-describedby={undefined} onKeyDown={submitOnModEnter(() => void save(), disabled)}>
        <DialogHeader>
          <DialogTitle>{contactId === null ? 'Новый контакт' : 'Редактировать контакт'}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <div className="grid grid-cols-2 gap-3">
            <Field label="Имя" htmlFor={`${ids}-first`}>
              <Input id={`${ids}-first`} autoFocus value={fields.firstName} onChange={set('firstName')} />
            </Field>
            <Field label="Фамилия" htmlFor={`${ids}-last`}>
              <Input id={`${ids}-last`} value={fields.lastName} onChange={set('lastName')} />
            </Field>
          </div>
          <div className="grid grid-cols-2 gap-3">
            <Field label="Email" htmlFor={`${ids}-email`}>
              <Input id={`${ids}-email`} type="email" value={fields.email} onChange={set('email')} />
            </Field>
            <Field label="Телефон" htmlFor={`${ids}-phone`}>
              <Input id={`${ids}-phone`} value={fields.phone} onChange={set('phone')} />
            </Field>
          </div>
          <Field label="Должность" htmlFor={`${ids}-position`}>
            <Input id={`${ids}-position`} value={fields.position} onChange={set('position')} />
          </Field>
          <Field label="Компания" htmlFor={`${ids}-company`}>
            <SearchSelect
              id={`${ids}-company`}
              value={fromChoice(fields.company)}
              onChange={(company) => change('company', toChoice(company))}
              options={companyOptions}
              labelSql={COMPANY_LABEL_SQL}
              noneLabel="— без компании —"
            />
          </Field>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Отмена
          </Button>
          <Button disabled={disabled} onClick={() => void save()}>
            {contactId === null ? 'Создать' : 'Сохранить'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
