import { useId } from 'react';
import { useEditorForm } from '../../frame/collection';
import { Field, submitOnModEnter, useDialogSave } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input } from '../../ui';
import { catalogFields, catalogValues, type CatalogFields } from './catalog.logic';
import { insertCatalogEntry, updateCatalogEntry, useCatalogEntry } from './catalog.queries';

export interface CatalogEditorProps {
  /** The entry to edit; null creates a new one. */
  entryId: string | null;
  open: boolean;
  onClose: () => void;
}

/** The dialog of one catalog entry: filled from the stored row each time it opens. */
export function CatalogEditor({ entryId, open, onClose }: CatalogEditorProps) {
  const db = useDatabase();
  const { data } = useCatalogEntry(entryId);
  const row = entryId === null ? undefined : data[0];
  const { form, change } = useEditorForm(open, row, catalogFields, entryId === null ? () => catalogFields(null) : undefined);
  const fields = form ?? catalogFields(null);
  const { saving, runSave } = useDialogSave(onClose);
  const ids = useId();
  const disabled = saving || form === null || fields.name.trim() === '';

  const save = async () => {
    const values = catalogValues(fields);
    if (values === null || saving || form === null) return;
    if (entryId === null) await runSave(() => insertCatalogEntry(db, values), 'Позиция добавлена');
    else await runSave(() => updateCatalogEntry(db, entryId, values), 'Сохранено');
  };

  const set = (key: keyof CatalogFields) => (event: { target: { value: string } }) => change(key, event.target.value);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent aria-describedby={undefined} onKeyDown={submitOnModEnter(() => void save(), disabled)}>
        <DialogHeader>
          <DialogTitle>{entryId === null ? 'Новая позиция' : 'Позиция каталога'}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <Field label="Название" htmlFor={`${ids}-name`}>
            <Input id={`${ids}-name`} autoFocus value={fields.name} onChange={set('name')} />
          </Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label="Артикул" htmlFor={`${ids}-sku`}>
              <Input id={`${ids}-sku`} value={fields.sku} onChange={set('sku')} />
            </Field>
            <Field label="Единица" htmlFor={`${ids}-unit`}>
              <Input id={`${ids}-unit`} placeholder="шт / час / проект" value={fields.unit} onChange={set('unit')} />
            </Field>
          </div>
          <Field label="Цена, ₽" htmlFor={`${ids}-price`}>
            <Input id={`${ids}-price`} inputMode="decimal" value={fields.price} onChange={set('price')} />
          </Field>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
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
