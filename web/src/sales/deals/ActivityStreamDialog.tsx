import { ActivityIcon, ArrowRightIcon, BanIcon, MessageSquareIcon, SparklesIcon, TrophyIcon, type LucideIcon } from 'lucide-react';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui';
import { activityLabel, momentText } from './deals.logic';
import { useActivityStream, type StreamRow } from './deals.queries';

export interface ActivityStreamDialogProps {
  open: boolean;
  onClose(): void;
  /** Shows the deal on the board. */
  onOpenDeal(dealId: string): void;
}

const ICONS: Record<string, { icon: LucideIcon; color: string }> = {
  CREATED: { icon: SparklesIcon, color: 'text-sky-500' },
  STAGE_CHANGED: { icon: ArrowRightIcon, color: 'text-violet-500' },
  WON: { icon: TrophyIcon, color: 'text-emerald-500' },
  LOST: { icon: BanIcon, color: 'text-rose-500' },
  NOTE: { icon: MessageSquareIcon, color: 'text-muted-foreground' },
};
const OTHER = { icon: ActivityIcon, color: 'text-muted-foreground' };

/** The latest events of every deal; each leads to its deal on the board. */
export function ActivityStreamDialog({ open, onClose, onOpenDeal }: ActivityStreamDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      {/* The rows reach into the dialog's padding, which WebKit counts as overflow: no sideways scroll bar. */}
      <DialogContent size="lg" data-slot="activity-stream" className="overflow-x-hidden">
        <DialogHeader>
          <DialogTitle>Активность команды</DialogTitle>
          <DialogDescription className="sr-only">Последние события по всем сделкам.</DialogDescription>
        </DialogHeader>
        {open ? <StreamList onOpenDeal={onOpenDeal} /> : null}
      </DialogContent>
    </Dialog>
  );
}

function StreamList({ onOpenDeal }: { onOpenDeal(dealId: string): void }) {
  const { data: rows, isLoading } = useActivityStream();
  if (isLoading) return null;
  if (rows.length === 0) return <p className="py-6 text-center text-sm text-muted-foreground">Пока нет событий по сделкам.</p>;
  return (
    <ul className="-mx-2 flex max-h-[60vh] flex-col overflow-y-auto">
      {rows.map((row) => (
        <li key={row.id}>
          <StreamEntry row={row} onOpenDeal={onOpenDeal} />
        </li>
      ))}
    </ul>
  );
}

function StreamEntry({ row, onOpenDeal }: { row: StreamRow; onOpenDeal(dealId: string): void }) {
  const { icon: Icon, color } = (row.type && ICONS[row.type]) || OTHER;
  let second = activityLabel(row.type);
  if (row.message) second += `: ${row.message}`;
  if (row.authorName) second += ` · ${row.authorName}`;
  return (
    <button
      type="button"
      data-slot="stream-entry"
      className="flex w-full items-start gap-3 rounded-md px-2 py-2 text-left text-sm hover:bg-accent"
      onClick={() => row.dealId && onOpenDeal(row.dealId)}
    >
      <Icon className={`mt-0.5 size-4 shrink-0 ${color}`} />
      <span className="min-w-0 flex-1">
        <span className="flex items-baseline gap-2">
          <span className="min-w-0 flex-1 truncate font-medium">{row.dealFound === null ? '— сделка удалена —' : (row.dealTitle ?? '')}</span>
          <span className="shrink-0 text-xs text-muted-foreground">{momentText(row.createdAt)}</span>
        </span>
        <span className="block truncate text-xs text-muted-foreground">{second}</span>
      </span>
    </button>
  );
}
