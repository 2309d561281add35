import { Trash2Icon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button, Checkbox } from '../../ui';
import { ConfirmDeleteDialog } from '../ConfirmDeleteDialog';

export interface SelectionBarProps {
  /** How many ids are selected (shown or not). */
  count: number;
  /** The select-all checkbox: every shown row is selected (see `allSelected`). */
  checked: boolean;
  onToggleAll: () => void;
  onClear: () => void;
  /** The accessible label of the select-all checkbox, e.g. "Выбрать все задачи". */
  selectAllLabel: string;
  /** The text beside the checkbox while nothing is selected (default "Выбрать все"). */
  selectAllText?: string;
  /** The bulk actions, shown while something is selected ("В статус →", delete…). */
  children?: ReactNode;
}

/**
 * The header line of a selectable list: the select-all checkbox, then "Выбрать все" or
 * "Выбрано: {count}" with the bulk actions and "Снять". It stays on top while the list scrolls.
 */
export function SelectionBar({ count, checked, onToggleAll, onClear, selectAllLabel, selectAllText = 'Выбрать все', children }: SelectionBarProps) {
  return (
    <div data-slot="selection-bar" className="sticky top-0 z-10 flex h-10 items-center gap-3 border-b bg-background px-2 text-sm">
      <Checkbox aria-label={selectAllLabel} checked={checked} onCheckedChange={onToggleAll} />
      {count === 0 ? (
        <span className="text-muted-foreground">{selectAllText}</span>
      ) : (
        <>
          <span className="whitespace-nowrap">{`Выбрано: ${count}`}</span>
          {children}
          <Button variant="ghost" size="sm" onClick={onClear}>
            Снять
          </Button>
        </>
      )}
    </div>
  );
}

export interface BulkDeleteButtonProps {
  /** The confirmation's title, e.g. "Удалить задачи (12)?". */
  title: string;
  description?: ReactNode;
  onConfirm: () => unknown;
}

/** The selection bar's destructive "Удалить", asking first. */
export function BulkDeleteButton({ title, description, onConfirm }: BulkDeleteButtonProps) {
  return (
    <ConfirmDeleteDialog title={title} description={description} onConfirm={onConfirm}>
      <Button variant="destructive" size="sm">
        <Trash2Icon />
        Удалить
      </Button>
    </ConfirmDeleteDialog>
  );
}
