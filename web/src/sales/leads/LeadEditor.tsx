import { AlertTriangleIcon } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { ChoiceSelect, choicesOf, useEditorForm } from '../../frame/collection';
import { SearchSelect } from '../../frame/collection/SearchSelect';
import { MultilineText, submitOnModEnter, useDialogSave } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { LEAD_SOURCES, LEAD_STATUSES } from '../../lib/labels';
import { useDatabase } from '../../store/databaseContext';
import { useQuery } from '../../store/useQuery';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Field, Input, toast } from '../../ui';
import { DUPLICATE_PAUSE_MS, duplicateKeys, hitLine, type DuplicateHit } from './leads.logic';
import { CONTACT_LABEL_SQL, EDITOR_LEAD_SQL, USER_WORKSPACE_SQL, contactOptions, findDuplicates, insertLead, updateLead, type LeadValues } from './leads.queries';

const SOURCE_CHOICES = choicesOf(LEAD_SOURCES);
const STATUS_CHOICES = choicesOf(LEAD_STATUSES);

export interface LeadEditorProps {
  /** The lead to edit; null creates one. */
  leadId: string | null;
  open: boolean;
  onClose: () => void;
}

type EditorLead = { name: string | null; email: string | null; phone: string | null; source: string | null; status: string | null; message: string | null; contactId: string | null };

const formOf = (lead: EditorLead): LeadValues => ({
  name: lead.name ?? '',
  email: lead.email ?? '',
  phone: lead.phone ?? '',
  source: lead.source ?? 'OTHER',
  status: lead.status ?? 'NEW',
  message: lead.message ?? '',
  contactId: lead.contactId,
});
const blank = (): LeadValues => ({ name: '', email: '', phone: '', source: 'OTHER', status: 'NEW', message: '', contactId: null });

/** Creates a lead or edits one; a new lead is checked for look-alikes as its e-mail or phone is typed. */
export function LeadEditor({ leadId, open, onClose }: LeadEditorProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const creating = leadId === null;
  const lead = useQuery<EditorLead>(EDITOR_LEAD_SQL, [leadId ?? '']).data[0];
  const workspace = useQuery<{ organizationId: string | null }>(USER_WORKSPACE_SQL, [user?.id ?? '']).data[0]?.organizationId ?? null;
  const { form, change } = useEditorForm<EditorLead, LeadValues>(open, creating ? undefined : lead, formOf, creating ? blank : undefined);
  const { saving, runSave } = useDialogSave(onClose);
  const [hits, setHits] = useState<DuplicateHit[]>([]);
  const ids = useId();

  // The duplicate check: once the e-mail and phone have rested for a moment; a newer input
  // cancels the pending one, and an answer that arrives after it is dropped.
  const email = form?.email ?? '';
  const phone = form?.phone ?? '';
  useEffect(() => {
    if (!creating || !open) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      const keys = duplicateKeys(email, phone);
      if (keys.email === null && keys.phone === null) {
        setHits([]);
        return;
      }
      findDuplicates(db, keys)
        .then((found) => !cancelled && setHits(found))
        .catch(() => !cancelled && setHits([]));
    }, DUPLICATE_PAUSE_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [creating, open, email, phone, db]);

  const save = async () => {
    if (!form || saving) return;
    if (form.name.trim() === '' && form.email.trim() === '') {
      toast.error('Укажите имя или email лида');
      return;
    }
    const now = new Date().toISOString();
    if (!creating && leadId) {
      await runSave(() => updateLead(db, leadId, form, now), 'Лид обновлён');
      return;
    }
    if (!workspace) {
      toast.error('Организация ещё не синхронизирована — создание недоступно');
      return;
    }
    await runSave(() => insertLead(db, crypto.randomUUID(), form, workspace, now), 'Лид создан');
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent data-slot="lead-editor" onKeyDown={submitOnModEnter(() => void save(), saving)}>
        <DialogHeader>
          <DialogTitle>{creating ? 'Новый лид' : 'Редактировать лид'}</DialogTitle>
          <DialogDescription className="sr-only">Имя, контакты, источник, статус, связанный контакт и сообщение лида.</DialogDescription>
        </DialogHeader>
        {form ? (
          <div className="flex flex-col gap-4">
            <Field label="Имя" htmlFor={`${ids}-name`}>
              <Input id={`${ids}-name`} autoFocus value={form.name} onChange={(event) => change('name', event.target.value)} />
            </Field>
            <div className="grid grid-cols-2 gap-3">
              <Field label="Email" htmlFor={`${ids}-email`}>
                <Input id={`${ids}-email`} type="email" value={form.email} onChange={(event) => change('email', event.target.value)} />
              </Field>
              <Field label="Телефон" htmlFor={`${ids}-phone`}>
                <Input id={`${ids}-phone`} value={form.phone} onChange={(event) => change('phone', event.target.value)} />
              </Field>
            </div>
            {creating && hits.length > 0 ? (
              <div role="alert" data-slot="duplicate-warning" className="flex gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
                <AlertTriangleIcon className="mt-0.5 size-4 shrink-0 text-amber-500" />
                <div className="min-w-0">
                  <div className="font-medium">Похоже, такой контакт уже есть</div>
                  <ul className="mt-1 text-xs text-muted-foreground">
                    {hits.map((hit, index) => (
                      <li key={index} className="truncate">
                        {hitLine(hit)}
                      </li>
                    ))}
                  </ul>
                </div>
              </div>
            ) : null}
            <div className="grid grid-cols-2 gap-3">
              <Field label="Источник" htmlFor={`${ids}-source`}>
                <ChoiceSelect id={`${ids}-source`} value={form.source} onChange={(value) => change('source', value ?? 'OTHER')} choices={SOURCE_CHOICES} />
              </Field>
              <Field label="Статус" htmlFor={`${ids}-status`}>
                <ChoiceSelect id={`${ids}-status`} value={form.status} onChange={(value) => change('status', value ?? 'NEW')} choices={STATUS_CHOICES} />
              </Field>
            </div>
            <Field label="Контакт" htmlFor={`${ids}-contact`}>
              <SearchSelect
                id={`${ids}-contact`}
                value={form.contactId}
                onChange={(value) => change('contactId', value)}
                options={contactOptions}
                labelSql={CONTACT_LABEL_SQL}
                noneLabel="— без контакта —"
              />
            </Field>
            <Field label="Сообщение" htmlFor={`${ids}-message`}>
              <MultilineText id={`${ids}-message`} rows={2} value={form.message} onChange={(event) => change('message', event.target.value)} />
            </Field>
          </div>
        ) : null}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Отмена
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {creating ? 'Создать' : 'Сохранить'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
