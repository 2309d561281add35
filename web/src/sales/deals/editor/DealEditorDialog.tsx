import { useEffect, useId, useState } from 'react';
import { ChoiceSelect } from '../../../frame/collection';
import { SearchSelect } from '../../../frame/collection/SearchSelect';
import { Field, MultilineText, NONE, submitOnModEnter, useDialogSave } from '../../../frame/shared';
import { useSessionUser } from '../../../frame/useSession';
import { useDatabase } from '../../../store/databaseContext';
import {
  Button,
  Checkbox,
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
  toast,
} from '../../../ui';
import {
  BUDGET_UNREADABLE,
  DEAL_CURRENCIES,
  authorOf,
  dayToDealInstant,
  dealInstantToDay,
  emptyForm,
  fieldOptions,
  formFromDeal,
  readAmount,
  valuesFromForm,
  type CustomFieldDef,
  type CustomValue,
  type DealForm,
} from './dealEditor.logic';
import {
  COMPANY_LABEL_SQL,
  CONTACT_LABEL_SQL,
  companyOptions,
  contactOptions,
  insertDeal,
  updateDeal,
  useDealFieldDefs,
  useDefaultPipeline,
  useEditorDeal,
  useEditorStages,
} from './dealEditor.queries';

const CURRENCY_CHOICES = DEAL_CURRENCIES.map((currency) => ({ value: currency, label: currency }));

export interface DealEditorDialogProps {
  open: boolean;
  onClose(): void;
  /** A deal id edits that deal; none creates a new one. */
  dealId?: string | null;
  /** Preset for a new deal. */
  companyId?: string | null;
  contactId?: string | null;
}

/** Creates a deal or edits its fields, custom fields included; closes itself after a save. */
export function DealEditorDialog({ open, onClose, dealId = null, companyId = null, contactId = null }: DealEditorDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      {open ? <EditorContent dealId={dealId} companyId={companyId} contactId={contactId} onClose={onClose} /> : null}
    </Dialog>
  );
}

/** The picker's value for a form field that keeps NONE (or nothing) for no record. */
const chosen = (value: string): string | null => (value === NONE || value === '' ? null : value);

const DATE_AS_TYPED = { toStored: (day: string) => day, fromStored: (value: string) => value.slice(0, 10) };

function EditorContent({ dealId, companyId, contactId, onClose }: { dealId: string | null; companyId: string | null; contactId: string | null; onClose(): void }) {
  const db = useDatabase();
  const user = useSessionUser();
  const creating = dealId === null;
  const { data: pipelines } = useDefaultPipeline();
  const { data: stages, isLoading: stagesLoading } = useEditorStages();
  const { data: defs, isLoading: defsLoading } = useDealFieldDefs();
  const { data: rows } = useEditorDeal(dealId ?? '');
  const [form, setForm] = useState<DealForm | null>(null);
  const { saving, runSave } = useDialogSave(onClose);
  const [budgetError, setBudgetError] = useState(false);
  const ids = useId();
  const row = rows[0];

  // Filled once per opening, when what it needs has been read; rows synced in afterwards leave
  // the user's edits alone.
  useEffect(() => {
    if (form !== null || defsLoading) return;
    if (creating) {
      if (stagesLoading) return;
      setForm(emptyForm(defs, stages[0]?.id ?? null, { companyId, contactId }));
    } else if (row) {
      setForm(formFromDeal(row, defs));
    }
  }, [form, defsLoading, creating, stagesLoading, stages, defs, row, companyId, contactId]);

  const change = <K extends keyof DealForm>(key: K, value: DealForm[K]) => setForm((current) => (current ? { ...current, [key]: value } : current));
  const changeCustom = (key: string, value: CustomValue) => setForm((current) => (current ? { ...current, custom: { ...current.custom, [key]: value } } : current));

  const blocked = saving || !form || form.title.trim() === '' || (creating && form.stageId === '');

  const save = async () => {
    if (blocked || !form) return;
    const reading = valuesFromForm(form, defs);
    if (!reading.ok) {
      if (reading.reason === 'budget') setBudgetError(true);
      return;
    }
    const now = new Date().toISOString();
    if (!creating && dealId) {
      await runSave(() => updateDeal(db, dealId, reading.values, now), 'Сделка обновлена');
      return;
    }
    const pipeline = pipelines[0];
    if (!pipeline || form.stageId === '' || !user?.id) {
      toast.error('Нет воронки по умолчанию или пользователя — создание недоступно');
      return;
    }
    const deal = {
      id: crypto.randomUUID(),
      now,
      pipeline,
      stageId: form.stageId,
      ownerId: user.id,
      authorName: authorOf(user, '—') ?? '—',
      values: reading.values,
    };
    await runSave(() => insertDeal(db, deal), 'Сделка создана');
  };

  const budgetProblem = budgetError && form !== null && readAmount(form.budget) === undefined;

  return (
    <DialogContent size="lg" data-slot="deal-editor" onKeyDown={submitOnModEnter(() => void save(), blocked)} className="flex max-h-[90vh] flex-col overflow-hidden">
      <DialogHeader>
        <DialogTitle>{creating ? 'Новая сделка' : 'Редактировать сделку'}</DialogTitle>
        <DialogDescription className="sr-only">Название, бюджет, стадия, компания, контакт, описание, комментарий, ожидаемое закрытие и кастомные поля сделки.</DialogDescription>
      </DialogHeader>
      {/* Only the fields scroll: the title and the buttons stay in view however many custom fields there are. */}
      {form ? (
        <div data-slot="deal-editor-fields" className="-mx-6 flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-6 py-1">
          <Field label="Название" htmlFor={`${ids}-title`}>
            <Input id={`${ids}-title`} autoFocus value={form.title} onChange={(event) => change('title', event.target.value)} />
          </Field>
          <div className="grid grid-cols-[1fr_10rem] gap-3">
            <Field label="Бюджет" htmlFor={`${ids}-budget`}>
              <Input
                id={`${ids}-budget`}
                inputMode="decimal"
                placeholder="0"
                value={form.budget}
                aria-invalid={budgetProblem || undefined}
                aria-describedby={budgetProblem ? `${ids}-budget-error` : undefined}
                onChange={(event) => {
                  change('budget', event.target.value);
                  setBudgetError(false);
                }}
              />
              {budgetProblem ? (
                <p id={`${ids}-budget-error`} role="alert" className="text-xs text-destructive">
                  {BUDGET_UNREADABLE}
                </p>
              ) : null}
            </Field>
            <Field label="Валюта" htmlFor={`${ids}-currency`}>
              <ChoiceSelect id={`${ids}-currency`} value={form.currency} onChange={(value) => value && change('currency', value)} choices={CURRENCY_CHOICES} />
            </Field>
          </div>
          {creating ? (
            <Field label="Стадия" htmlFor={`${ids}-stage`}>
              <Select value={form.stageId} onValueChange={(value) => change('stageId', value)}>
                <SelectTrigger id={`${ids}-stage`}>
                  <SelectValue placeholder="Выберите стадию" />
                </SelectTrigger>
                <SelectContent>
                  {stages.map((stage) => (
                    <SelectItem key={stage.id} value={stage.id}>
                      {stage.name ?? ''}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </Field>
          ) : null}
          <div className="grid grid-cols-2 gap-3">
            <Field label="Компания" htmlFor={`${ids}-company`}>
              <SearchSelect
                id={`${ids}-company`}
                value={chosen(form.company)}
                onChange={(value) => change('company', value ?? NONE)}
                options={companyOptions}
                labelSql={COMPANY_LABEL_SQL}
                noneLabel="— без компании —"
              />
            </Field>
            <Field label="Контакт" htmlFor={`${ids}-contact`}>
              <SearchSelect
                id={`${ids}-contact`}
                value={chosen(form.contact)}
                onChange={(value) => change('contact', value ?? NONE)}
                options={contactOptions}
                labelSql={CONTACT_LABEL_SQL}
                noneLabel="— без контакта —"
              />
            </Field>
          </div>
          <Field label="Описание" htmlFor={`${ids}-description`}>
            <MultilineText id={`${ids}-description`} rows={2} value={form.description} onChange={(event) => change('description', event.target.value)} />
          </Field>
          <Field label="Внутренний комментарий" htmlFor={`${ids}-comment`}>
            <MultilineText id={`${ids}-comment`} rows={2} value={form.comment} onChange={(event) => change('comment', event.target.value)} />
          </Field>
          <Field label="Ожидаемое закрытие" htmlFor={`${ids}-close`}>
            <DateField
              id={`${ids}-close`}
              value={form.expectedClose === '' ? null : dayToDealInstant(form.expectedClose)}
              onChange={(value) => change('expectedClose', dealInstantToDay(value))}
              toStored={dayToDealInstant}
              fromStored={dealInstantToDay}
            />
          </Field>
          {defs.length > 0 ? (
            <section data-slot="deal-custom-fields" className="flex flex-col gap-3 border-t pt-3">
              <h3 className="text-sm font-semibold">Кастомные поля</h3>
              {defs.map((def) => (
                <CustomFieldInput key={def.id} def={def} id={`${ids}-cf-${def.id}`} value={def.fieldKey ? form.custom[def.fieldKey] : undefined} onChange={changeCustom} />
              ))}
            </section>
          ) : null}
        </div>
      ) : null}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Отмена
        </Button>
        <Button onClick={() => void save()} disabled={blocked}>
          {creating ? 'Создать' : 'Сохранить'}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

function CustomFieldInput({ def, id, value, onChange }: { def: CustomFieldDef; id: string; value: CustomValue | undefined; onChange: (key: string, value: CustomValue) => void }) {
  const key = def.fieldKey;
  if (!key) return null;
  const label = def.label ?? key;
  const text = typeof value === 'string' ? value : '';
  switch (def.type) {
    case 'CHECKBOX':
      return (
        <label htmlFor={id} className="flex items-center gap-2 text-sm">
          <Checkbox id={id} checked={value === true} onCheckedChange={(checked) => onChange(key, checked === true)} />
          {label}
        </label>
      );
    case 'NUMBER':
      return (
        <Field label={label} htmlFor={id}>
          <Input id={id} type="number" value={text} onChange={(event) => onChange(key, event.target.value)} />
        </Field>
      );
    case 'DATE':
      return (
        <Field label={label} htmlFor={id}>
          <DateField id={id} value={text === '' ? null : text} onChange={(next) => onChange(key, next ?? '')} {...DATE_AS_TYPED} />
        </Field>
      );
    case 'SELECT': {
      const options = fieldOptions(def.options);
      return (
        <Field label={label} htmlFor={id}>
          <ChoiceSelect
            id={id}
            value={text === '' ? null : text}
            onChange={(next) => onChange(key, next ?? '')}
            choices={options.map((option) => ({ value: option, label: option }))}
            noneLabel="—"
          />
        </Field>
      );
    }
    default:
      return (
        <Field label={label} htmlFor={id}>
          <Input id={id} value={text} onChange={(event) => onChange(key, event.target.value)} />
        </Field>
      );
  }
}
