// Pieces both client lists draw with: the bulk actions, the stand-in of a row not read yet,
// and links that open through the shell.

import { DownloadIcon } from 'lucide-react';
import type { MouseEvent } from 'react';
import { openUrl } from '../../bridge/opener';
import { BulkDeleteButton } from '../../frame/collection';
import { Button, Skeleton } from '../../ui';

/** Hands a link to the shell's URL opener instead of letting the page follow it. */
export function openThroughShell(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  const address = event.currentTarget.getAttribute('href') ?? '';
  openUrl(address).catch((error: unknown) => console.error('opener:', error));
}

export interface BulkActionsProps {
  onExport: () => void;
  onDelete: () => void;
  /** The confirmation's title, with the number of selected records. */
  deleteTitle: string;
  deleteDescription: string;
}

/**
 * The selection bar's "Экспорт" and "Удалить". The delete asks first: it takes every selected
 * record, those a narrowed search hides too, and cannot be undone.
 */
export function BulkActions({ onExport, onDelete, deleteTitle, deleteDescription }: BulkActionsProps) {
  return (
    <>
      <Button variant="outline" size="sm" onClick={onExport}>
        <DownloadIcon />
        Экспорт
      </Button>
      <BulkDeleteButton title={deleteTitle} description={deleteDescription} onConfirm={onDelete} />
    </>
  );
}

/** A row whose data is not read yet, at the height of a real one. */
export function RowPlaceholder() {
  return (
    <div className="flex h-[45px] items-center border-b px-2">
      <Skeleton className="h-4 w-1/2" />
    </div>
  );
}

