import { PlusIcon, Trash2Icon } from 'lucide-react';
import { useId, useState } from 'react';
import { ChoiceSelect, choicesOf } from '../../frame/collection';
import { Field, withToast } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from '../../ui';
import { CUSTOM_FIELD_TYPES, fieldDescription, type CustomFieldType } from './pipelines.logic';
import { addCustomField, deleteCustomField, useCustomFields, useDefaultPipelineOrganization } from './pipelines.queries';

const TYPE_CHOICES = choicesOf(CUSTOM_FIELD_TYPES);

export interface CustomFieldsDialogProps {
  open: boolean;
  onClose(): void;
}

/** The extra fields every deal carries: added and removed here, filled in the deal editor. */
export function CustomFieldsDialog({ open, onClose }: CustomFieldsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? undefined : onClose())}>
      <DialogContent size="lg" data-slot="custom-fields-dialog" className="max-h-[85vh]">
        <DialogHeader>
          <DialogTitle>Кастомные поля сделок</DialogTitle>
          <DialogDescription>Поля появятся в карточке каждой сделки.</DialogDescription>
        </DialogHeader>
        {open ? <CustomFields /> : null}
      </DialogContent>
    </Dialog>
  );
}

function CustomFields() {
  const db = useDatabase();
  const { data: fields, isLoading } = useCustomFields();
  // New definitions belong to the workspace of the default pipeline: the only workspace id this
  // client can know before the server has filled one in.
  const { data: defaults } = useDefaultPipelineOrganization();
  const organizationId = defaults[0]?.organizationId ?? null;
  const [label, setLabel] = useState('');
  const [type, setType] = useState<CustomFieldType>('TEXT');
  const [choices, setChoices] = useState('');
  const [saving, setSaving] = useState(false);
  const nameId = useId();
  const typeId = useId();
  const choicesId = useId();

  const canAdd = !saving && label.trim() !== '' && organizationId !== null;

  const add = async () => {
    if (!canAdd || organizationId === null) return;
    setSaving(true);
    const created = await withToast(addCustomField(db, { label: label.trim(), type, choices }, fields.length, organizationId), 'Поле добавлено');
    setSaving(false);
    if (created !== undefined) {
      setLabel('');
      setChoices('');
      setType('TEXT');
    }
  };

  return (
    <div className="flex min-h-0 flex-col gap-4">
      <div className="grid grid-cols-[1fr_10rem] items-end gap-2">
        <Field label="Название" htmlFor={nameId}>
          <Input
            id={nameId}
            placeholder="Источник лида"
            value={label}
            onChange={(event) => setLabel(event.target.value)}
            onKeyDown={(event) => {
              // A list still needs its choices, so Enter does not add it from the name box.
              if (event.key === 'Enter' && type !== 'SELECT') {
                event.preventDefault();
                void add();
              }
            }}
          />
        </Field>
        <Field label="Тип" htmlFor={typeId}>
          <ChoiceSelect id={typeId} value={type} onChange={(value) => value && setType(value as CustomFieldType)} choices={TYPE_CHOICES} />
        </Field>
        {type === 'SELECT' ? (
          <Field label="Варианты (через запятую)" htmlFor={choicesId} className="col-span-2">
            <Input id={choicesId} placeholder="Сайт, Реклама, Реферал" value={choices} onChange={(event) => setChoices(event.target.value)} />
          </Field>
        ) : null}
        <div className="col-span-2 flex justify-end">
          <Button disabled={!canAdd} onClick={() => void add()}>
            <PlusIcon />
            Добавить
          </Button>
        </div>
      </div>
      <div className="flex min-h-0 flex-col gap-2">
        <div className="text-sm font-medium text-muted-foreground">Поля ({fields.length})</div>
        {!isLoading && fields.length === 0 ? <div className="text-sm text-muted-foreground">Пока нет полей.</div> : null}
        <ul className="flex flex-col gap-1.5">
          {fields.map((field) => (
            <li key={field.id} data-slot="custom-field-row" data-field-id={field.id} className="flex items-center gap-2 rounded-md border px-3 py-2">
              <div className="min-w-0 flex-1">
                <span className="font-semibold">{field.label}</span>
                <span className="ml-2 text-sm text-muted-foreground">{fieldDescription(field)}</span>
              </div>
              <span data-slot="field-key" className="shrink-0 rounded-md border bg-muted px-1.5 py-0.5 font-mono text-xs text-muted-foreground">
                {field.fieldKey}
              </span>
              <Button
                variant="ghost"
                size="icon"
                className="size-8 text-muted-foreground hover:text-destructive"
                aria-label="Удалить поле"
                title="Удалить поле"
                onClick={() => void withToast(deleteCustomField(db, field.id), 'Поле удалено')}
              >
                <Trash2Icon />
              </Button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
