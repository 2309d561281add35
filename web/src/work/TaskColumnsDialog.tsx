import { ArrowDownIcon, ArrowUpIcon, EyeIcon, EyeOffIcon, Undo2Icon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, cx } from '../ui';
import { defaultTaskColumns, limitFromText, moveColumn, saveTaskColumns, type TaskColumn } from './taskColumns.logic';

export interface TaskColumnsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  columns: readonly TaskColumn[];
  /** Receives the saved columns, which the board uses at once. */
  onSave: (columns: TaskColumn[]) => void;
}

// The limit is edited as text and read when saving, so that typing "0" or clearing the field
// does not fight the cursor; both mean no limit.
interface DraftColumn extends TaskColumn {
  limitText: string;
}

const toDraft = (columns: readonly TaskColumn[]): DraftColumn[] => columns.map((column) => ({ ...column, limitText: column.limit === null ? '' : String(column.limit) }));

/** Label, colour, order, hiding and WIP limit of the board's columns, kept on this device. */
export function TaskColumnsDialog({ open, onOpenChange, columns, onSave }: TaskColumnsDialogProps) {
  const [draft, setDraft] = useState<DraftColumn[]>(() => toDraft(columns));

  // A fresh copy each time the dialog opens, and again when the board's columns change.
  useEffect(() => {
    if (open) setDraft(toDraft(columns));
  }, [open, columns]);

  const update = (index: number, patch: Partial<DraftColumn>) => setDraft((current) => current.map((column, i) => (i === index ? { ...column, ...patch } : column)));

  const save = () => {
    const kept = saveTaskColumns(draft.map(({ limitText, ...column }) => ({ ...column, limit: limitFromText(limitText) })));
    onSave(kept);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="lg">
        <DialogHeader>
          <DialogTitle>Колонки доски задач</DialogTitle>
          <DialogDescription>
            Настройте вид колонок: подпись, цвет, порядок и скрытие. Число справа — WIP-лимит (пусто = без лимита); превышение подсвечивается на доске. Набор статусов задач не меняется — задачи хранят стандартный статус. Настройка сохраняется на этом устройстве.
          </DialogDescription>
        </DialogHeader>
        <ul className="flex flex-col gap-2">
          {draft.map((column, index) => (
            <li key={column.code} data-code={column.code} className="flex items-center gap-2">
              <input
                type="color"
                aria-label="Цвет колонки"
                title="Цвет"
                value={column.color}
                onChange={(event) => update(index, { color: event.target.value })}
                className="h-8 w-9 shrink-0 cursor-pointer rounded border bg-transparent p-0.5"
              />
              <Input
                aria-label="Подпись колонки"
                value={column.label}
                onChange={(event) => update(index, { label: event.target.value })}
                className={cx('h-8', column.hidden && 'opacity-50')}
              />
              <Input
                type="number"
                min={1}
                placeholder="∞"
                title="WIP-лимит (пусто = без лимита)"
                aria-label="WIP-лимит"
                value={column.limitText}
                onChange={(event) => update(index, { limitText: event.target.value })}
                className="h-8 w-20 shrink-0"
              />
              <Button
                variant="ghost"
                size="icon"
                className="size-8"
                title={column.hidden ? 'Показать колонку' : 'Скрыть колонку'}
                aria-label={column.hidden ? 'Показать' : 'Скрыть'}
                onClick={() => update(index, { hidden: !column.hidden })}
              >
                {column.hidden ? <EyeOffIcon /> : <EyeIcon />}
              </Button>
              <Button variant="ghost" size="icon" className="size-8" aria-label="Выше" disabled={index === 0} onClick={() => setDraft((current) => moveColumn(current, index, -1))}>
                <ArrowUpIcon />
              </Button>
              <Button
                variant="ghost"
                size="icon"
                className="size-8"
                aria-label="Ниже"
                disabled={index === draft.length - 1}
                onClick={() => setDraft((current) => moveColumn(current, index, 1))}
              >
                <ArrowDownIcon />
              </Button>
            </li>
          ))}
        </ul>
        <DialogFooter className="sm:justify-between">
          <Button variant="ghost" onClick={() => setDraft(toDraft(defaultTaskColumns()))}>
            <Undo2Icon />
            Сбросить
          </Button>
          <div className="flex flex-col-reverse gap-2 sm:flex-row">
            <Button variant="outline" onClick={() => onOpenChange(false)}>
              Отмена
            </Button>
            <Button onClick={save}>Сохранить</Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
