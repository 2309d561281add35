import { PinIcon, PinOffIcon, PlusIcon, Trash2Icon, XIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { submitOnEnter } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { useDatabase } from '../../store/databaseContext';
import { Button, Input, cx } from '../../ui';
import {
  LOSS_REASONS,
  estimateTotal,
  formatWhole,
  isSystemActivity,
  lossReasonValue,
  momentText,
  readPrice,
  readQuantity,
} from './deals.logic';
import {
  addDealItem,
  addNote,
  deleteActivity,
  removeDealItem,
  setLossReason,
  togglePin,
  useDealFeed,
  useDealItems,
  useLostState,
} from './deals.queries';
import { authorOf } from './editor/dealEditor.logic';

export interface DealPanelProps {
  dealId: string;
  organizationId: string | null;
}

// The panel's own actions report nothing on failure: the log keeps the reason, the view stays.
const quietly = (pending: Promise<unknown>) => void pending.catch((error: unknown) => console.error('deal panel:', error));

/** The inside of an expanded card: the estimate, the loss reason of a lost deal, and the feed. */
export function DealPanel({ dealId, organizationId }: DealPanelProps) {
  const { data: lost } = useLostState(dealId);
  const isLost = lost[0]?.type === 'LOST';
  return (
    <div data-slot="deal-panel" className="flex flex-col gap-4 border-t pt-3">
      <Estimate dealId={dealId} organizationId={organizationId} />
      {isLost ? <LossReason dealId={dealId} stored={lost[0]?.lostReason ?? null} /> : null}
      <Feed dealId={dealId} organizationId={organizationId} />
    </div>
  );
}

function Estimate({ dealId, organizationId }: DealPanelProps) {
  const db = useDatabase();
  const { data: items } = useDealItems(dealId);
  const [name, setName] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [price, setPrice] = useState('');

  const add = () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    quietly(addDealItem(db, { name: trimmed, quantity: readQuantity(quantity), price: readPrice(price), order: items.length, organizationId, dealId }));
    setName('');
    setQuantity('1');
    setPrice('');
  };

  return (
    <section data-slot="deal-estimate" className="flex flex-col gap-2">
      <h4 className="text-xs font-semibold">
        Смета
        {items.length > 0 ? <span className="font-normal text-muted-foreground">{` · итого ${formatWhole(estimateTotal(items))} RUB`}</span> : null}
      </h4>
      {items.length > 0 ? (
        <ul className="flex flex-col gap-1">
          {items.map((item) => (
            <li key={item.id} data-slot="deal-item" className="flex items-center gap-2 text-xs">
              <span className="min-w-0 flex-1 truncate" title={item.name ?? ''}>
                {item.name}
              </span>
              <span className="shrink-0 tabular-nums text-muted-foreground">{`${item.quantity ?? 1} × ${formatWhole(item.price ?? 0)}`}</span>
              <button type="button" aria-label="Удалить позицию" title="Удалить позицию" className="text-muted-foreground hover:text-destructive" onClick={() => quietly(removeDealItem(db, item.id))}>
                <XIcon className="size-3.5" />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {/* The name on a line of its own: in a card's width, one line left the name and the price a
          few characters each. */}
      <div className="flex flex-col gap-1">
        <Input className="h-7 px-2 text-xs" placeholder="Позиция…" aria-label="Позиция…" value={name} onChange={(event) => setName(event.target.value)} />
        <div className="flex items-center gap-1">
          <Input className="h-7 w-16 px-1 text-xs" type="number" min={1} aria-label="Кол-во" title="Кол-во" value={quantity} onChange={(event) => setQuantity(event.target.value)} />
          <Input className="h-7 min-w-0 flex-1 px-2 text-xs" inputMode="decimal" placeholder="Цена" aria-label="Цена" title="Цена" value={price} onChange={(event) => setPrice(event.target.value)} />
          <Button size="sm" variant="outline" className="h-7 px-2" aria-label="+" disabled={name.trim() === ''} onClick={add}>
            <PlusIcon />
          </Button>
        </div>
      </div>
    </section>
  );
}

function LossReason({ dealId, stored }: { dealId: string; stored: string | null }) {
  const db = useDatabase();
  const [text, setText] = useState<string | null>(null);
  // The box starts with the stored reason the first time one is read.
  useEffect(() => {
    if (text === null && stored !== null) setText(stored);
  }, [stored, text]);
  const save = (value: string) => {
    const reason = lossReasonValue(value);
    setText(reason ?? '');
    quietly(setLossReason(db, dealId, reason));
  };
  return (
    <section data-slot="loss-reason" className="flex flex-col gap-2">
      <h4 className="text-xs font-semibold">Причина проигрыша</h4>
      <div className="flex flex-wrap gap-1">
        {LOSS_REASONS.map((reason) => (
          <Button key={reason} size="sm" variant="outline" className="h-6 px-2 text-xs" onClick={() => save(reason)}>
            {reason}
          </Button>
        ))}
      </div>
      <div className="flex items-center gap-1">
        <Input
          className="h-7 min-w-0 flex-1 px-2 text-xs"
          placeholder="Своя причина…"
          aria-label="Своя причина…"
          value={text ?? ''}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={submitOnEnter(() => save(text ?? ''))}
        />
        <Button size="sm" variant="outline" className="h-7 px-2 text-xs" onClick={() => save(text ?? '')}>
          Сохранить
        </Button>
      </div>
    </section>
  );
}

function Feed({ dealId, organizationId }: DealPanelProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const { data: entries } = useDealFeed(dealId);
  const [note, setNote] = useState('');

  const add = () => {
    const message = note.trim();
    if (message === '') return;
    quietly(addNote(db, { message, authorName: authorOf(user, '—') ?? '—', organizationId, dealId }));
    setNote('');
  };

  return (
    <section data-slot="deal-feed" className="flex flex-col gap-2">
      <h4 className="text-xs font-semibold">Лента сделки</h4>
      <div className="flex items-center gap-1">
        <Input
          className="h-7 min-w-0 flex-1 px-2 text-xs"
          placeholder="Заметка по сделке…"
          aria-label="Заметка по сделке…"
          value={note}
          onChange={(event) => setNote(event.target.value)}
          onKeyDown={submitOnEnter(() => add())}
        />
        <Button size="sm" variant="outline" className="h-7 px-2 text-xs" onClick={add}>
          Добавить
        </Button>
      </div>
      {entries.length === 0 ? (
        <p className="text-xs text-muted-foreground">Событий пока нет.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {entries.map((entry) => {
            const system = isSystemActivity(entry.type);
            const pinned = entry.isPinned === 1;
            return (
              <li key={entry.id} data-slot="feed-entry" className="flex items-start gap-1 text-xs">
                <div className="min-w-0 flex-1">
                  <p className={cx('[overflow-wrap:anywhere]', system && 'italic text-muted-foreground')}>
                    {pinned ? '📌 ' : ''}
                    {!system && entry.authorName ? <b>{`${entry.authorName}: `}</b> : null}
                    {entry.message}
                  </p>
                  <p className="text-[11px] text-muted-foreground">{momentText(entry.createdAt)}</p>
                </div>
                <button
                  type="button"
                  title={pinned ? 'Открепить' : 'Закрепить'}
                  aria-label={pinned ? 'Открепить' : 'Закрепить'}
                  className="text-muted-foreground hover:text-foreground"
                  onClick={() => quietly(togglePin(db, entry.id, pinned))}
                >
                  {pinned ? <PinOffIcon className="size-3.5" /> : <PinIcon className="size-3.5" />}
                </button>
                {system ? null : (
                  <button
                    type="button"
                    title="Удалить заметку"
                    aria-label="Удалить заметку"
                    className="text-muted-foreground hover:text-destructive"
                    onClick={() => quietly(deleteActivity(db, entry.id))}
                  >
                    <Trash2Icon className="size-3.5" />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
