import { useEffect, useId, useState } from 'react';
import { ChoiceSelect, choicesOf } from '../../frame/collection';
import { Field, NONE, useDialogSave } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import {
  Button,
  Checkbox,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  cx,
  toast,
} from '../../ui';
import {
  ACTION_TYPES,
  NEW_RULE_FORM,
  RULE_PRIORITIES,
  RULE_TASK_STATUSES,
  TRIGGER_TYPES,
  formFromRule,
  memberLabel,
  ruleFormError,
  ruleValues,
  togglePriority,
  type ActionType,
  type RuleForm,
  type TriggerType,
} from './automations.logic';
import { insertRule, updateRule, useActiveUsers, useDefaultStages, useRule } from './automations.queries';

const TRIGGER_CHOICES = choicesOf(TRIGGER_TYPES);
const ACTION_CHOICES = choicesOf(ACTION_TYPES);

export interface RuleEditorProps {
  open: boolean;
  /** A rule to edit, or none for a new one. */
  ruleId: string | null;
  onClose(): void;
}

/** Creates or edits one rule; closes itself after a successful save. */
export function RuleEditor({ open, ruleId, onClose }: RuleEditorProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? undefined : onClose())}>
      <DialogContent size="lg" data-slot="rule-editor" className="max-h-[85vh] overflow-y-auto" aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>{ruleId ? 'Правило' : 'Новое правило'}</DialogTitle>
        </DialogHeader>
        {/* Mounted per opening, so the form is filled afresh each time the dialog opens. */}
        {open ? <RuleFormView key={ruleId ?? 'new'} ruleId={ruleId} onClose={onClose} /> : null}
      </DialogContent>
    </Dialog>
  );
}

function RuleFormView({ ruleId, onClose }: { ruleId: string | null; onClose(): void }) {
  const db = useDatabase();
  const { data: rules, isLoading: ruleLoading } = useRule(ruleId ?? '');
  const { data: stages } = useDefaultStages();
  const { data: users } = useActiveUsers();
  const [form, setForm] = useState<RuleForm | null>(ruleId ? null : NEW_RULE_FORM);
  const { saving, runSave } = useDialogSave(onClose);
  const ids = {
    name: useId(),
    trigger: useId(),
    value: useId(),
    action: useId(),
    user: useId(),
    days: useId(),
    text: useId(),
    min: useId(),
    max: useId(),
    active: useId(),
  };

  // Filled once, from the rule as it is when the dialog opens; later syncs do not overwrite edits.
  const stored = rules[0];
  useEffect(() => {
    if (form === null && stored) setForm(formFromRule(stored));
  }, [form, stored]);

  if (form === null) {
    return ruleLoading ? <div className="h-40" aria-busy="true" /> : <p className="text-sm text-muted-foreground">Правило не найдено.</p>;
  }

  // A stored stage outside the default pipeline (or one since deleted) stays choosable under its
  // id, as the list shows it, so that opening and saving the rule does not lose it.
  const stageChoices =
    form.triggerValue !== '' && !stages.some((stage) => stage.id === form.triggerValue) ? [...stages, { id: form.triggerValue, name: null }] : stages;
  const change = (patch: Partial<RuleForm>) => setForm((current) => (current ? { ...current, ...patch } : current));
  const deal = form.triggerType === 'DEAL_STAGE_CHANGED';

  const save = async () => {
    const error = ruleFormError(form);
    if (error) {
      toast.error(error);
      return;
    }
    const values = ruleValues(form);
    if (ruleId) await runSave(() => updateRule(db, ruleId, values), 'Правило обновлено');
    else await runSave(() => insertRule(db, values), 'Правило создано');
  };

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <Field label="Название" htmlFor={ids.name}>
        <Input id={ids.name} value={form.name} onChange={(event) => change({ name: event.target.value })} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Триггер" htmlFor={ids.trigger}>
          <ChoiceSelect
            id={ids.trigger}
            value={form.triggerType}
            onChange={(value) => value && change({ triggerType: value as TriggerType, triggerValue: '' })}
            choices={TRIGGER_CHOICES}
          />
        </Field>
        <Field label={deal ? 'Стадия' : 'Статус'} htmlFor={ids.value}>
          {/* Keyed by the trigger type: a list whose value was cleared shows its placeholder again. */}
          <Select key={form.triggerType} value={form.triggerValue} onValueChange={(value) => change({ triggerValue: value })}>
            <SelectTrigger id={ids.value}>
              <SelectValue placeholder="Выберите…" />
            </SelectTrigger>
            <SelectContent>
              {deal
                ? stageChoices.map((stage) => (
                    <SelectItem key={stage.id} value={stage.id}>
                      {stage.name ?? stage.id}
                    </SelectItem>
                  ))
                : RULE_TASK_STATUSES.map((entry) => (
                    <SelectItem key={entry.code} value={entry.code}>
                      {entry.label}
                    </SelectItem>
                  ))}
            </SelectContent>
          </Select>
        </Field>
        <Field label="Действие" htmlFor={ids.action}>
          <ChoiceSelect id={ids.action} value={form.actionType} onChange={(value) => value && change({ actionType: value as ActionType })} choices={ACTION_CHOICES} />
        </Field>
        <Field label="Получатель" htmlFor={ids.user}>
          <Select value={form.actionUserId ?? NONE} onValueChange={(value) => change({ actionUserId: value === NONE ? null : value })}>
            <SelectTrigger id={ids.user}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={NONE}>— по умолчанию —</SelectItem>
              {users.map((user) => (
                <SelectItem key={user.id} value={user.id}>
                  {memberLabel(user)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Field>
        {form.actionType === 'CREATE_FOLLOW_UP_REMINDER' ? (
          <>
            {/* Text fields with a decimal keyboard here and for the bounds: the engine's number
                field reads "2,5" or "500 000" as empty, and the value would be lost. */}
            <Field label="Через дней" htmlFor={ids.days}>
              <Input id={ids.days} inputMode="decimal" value={form.days} onChange={(event) => change({ days: event.target.value })} />
            </Field>
            <Field label="Текст (необязательно)" htmlFor={ids.text}>
              <Input id={ids.text} value={form.text} onChange={(event) => change({ text: event.target.value })} />
            </Field>
          </>
        ) : null}
        {deal ? (
          <>
            <Field label="Бюджет от, ₽" htmlFor={ids.min}>
              <Input id={ids.min} inputMode="decimal" value={form.budgetMin} onChange={(event) => change({ budgetMin: event.target.value })} />
            </Field>
            <Field label="Бюджет до, ₽" htmlFor={ids.max}>
              <Input id={ids.max} inputMode="decimal" value={form.budgetMax} onChange={(event) => change({ budgetMax: event.target.value })} />
            </Field>
          </>
        ) : (
          <div className="col-span-2 flex flex-col gap-1.5">
            <Label>Приоритеты (условие)</Label>
            <div className="flex flex-wrap gap-2" role="group" aria-label="Приоритеты (условие)">
              {RULE_PRIORITIES.map((entry) => {
                const on = form.priorities.includes(entry.code);
                return (
                  <Button
                    key={entry.code}
                    size="sm"
                    variant={on ? 'default' : 'outline'}
                    aria-pressed={on}
                    onClick={() => change({ priorities: togglePriority(form.priorities, entry.code) })}
                    className={cx(!on && 'text-muted-foreground')}
                  >
                    {entry.label}
                  </Button>
                );
              })}
            </div>
          </div>
        )}
      </div>
      <div className="flex items-center gap-2">
        <Checkbox id={ids.active} checked={form.isActive} onCheckedChange={(checked) => change({ isActive: checked === true })} />
        <Label htmlFor={ids.active}>Активно</Label>
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Отмена
        </Button>
        <Button type="submit" disabled={saving || form.name.trim() === ''}>
          Сохранить
        </Button>
      </DialogFooter>
    </form>
  );
}
