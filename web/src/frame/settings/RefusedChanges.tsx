import { RotateCcwIcon, Trash2Icon } from 'lucide-react';
import { useState } from 'react';
import type { Database } from '../../store/database';
import { dismissRefused, retryRefused, useRefusedChanges } from '../../store/refusedChanges';
import { Button } from '../../ui';
import { refusedWhat, refusedWhy } from './settings.logic';

const when = new Intl.DateTimeFormat('ru-RU', { dateStyle: 'short', timeStyle: 'short' });

/**
 * The changes the server refused for good: what, when and why, each with "Повторить" (back into
 * the upload queue) and "Удалить" (let it go; the server's state stays). Nothing while there are none.
 */
export function RefusedChanges({ database }: { database: Database }) {
  const { items, count } = useRefusedChanges(database);
  const [busy, setBusy] = useState<number | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  if (count === 0) return null;

  const act = async (txId: number, action: (db: Database, id: number) => Promise<void>) => {
    setBusy(txId);
    setFailed(null);
    try {
      await action(database, txId);
    } catch (error) {
      console.error('refused change:', error);
      setFailed('Не удалось выполнить действие. Попробуйте ещё раз.');
    } finally {
      setBusy(null);
    }
  };

  return (
    <div data-slot="refused-changes" className="mt-2 flex flex-col gap-2 rounded-md border border-destructive/40 p-3">
      <p className="text-sm font-medium text-destructive">Отклонено сервером: {count.toLocaleString('ru-RU')}</p>
      <ul className="flex flex-col gap-2">
        {items.map((change) => (
          <li key={change.txId} data-slot="refused-change" className="flex items-start justify-between gap-3 text-sm">
            <div className="min-w-0">
              <div className="font-medium">{refusedWhat(change)}</div>
              <div className="text-xs text-muted-foreground">
                {when.format(new Date(change.refusedAt))} · {refusedWhy(change.status)} ({change.status})
              </div>
              {change.reason ? (
                <div data-slot="refused-reason" className="break-words text-xs text-muted-foreground">
                  {change.reason}
                </div>
              ) : null}
            </div>
            <div className="flex shrink-0 gap-1">
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void act(change.txId, retryRefused)}>
                <RotateCcwIcon />
                Повторить
              </Button>
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void act(change.txId, dismissRefused)}>
                <Trash2Icon />
                Удалить
              </Button>
            </div>
          </li>
        ))}
      </ul>
      {count > items.length ? (
        <p className="text-xs text-muted-foreground">Показаны последние {items.length.toLocaleString('ru-RU')}.</p>
      ) : null}
      {failed ? <p className="text-xs text-destructive">{failed}</p> : null}
    </div>
  );
}
