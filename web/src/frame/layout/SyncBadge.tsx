import { CloudAlertIcon, CloudIcon, CloudOffIcon, RefreshCwIcon } from 'lucide-react';
import type { Database, SyncStatus } from '../../store/database';
import { useRefusedCount } from '../../store/refusedChanges';
import { syncBadgeState, type SyncBadgeIcon, type SyncBadgeTone } from '../../store/syncStatus';
import { cx, Tooltip } from '../../ui';

const tones: Record<SyncBadgeTone, string> = {
  destructive: 'text-destructive',
  primary: 'text-primary',
  muted: 'text-muted-foreground',
};

const icons: Record<SyncBadgeIcon, typeof CloudIcon> = {
  offline: CloudOffIcon,
  arrows: RefreshCwIcon,
  cloud: CloudIcon,
  alert: CloudAlertIcon,
};

export interface SyncBadgeProps {
  status: SyncStatus;
  pending: number;
  /** Whose refused changes to count. */
  database: Database;
}

/** The header's word on sync: changes refused, offline, uploads waiting, or all synchronised. */
export function SyncBadge({ status, pending, database }: SyncBadgeProps) {
  const refused = useRefusedCount(database);
  const state = syncBadgeState(status, pending, refused);
  const Icon = icons[state.icon];
  return (
    <Tooltip content={<span className="whitespace-pre-line">{state.tooltip}</span>}>
      <span
        data-slot="sync-badge"
        data-tone={state.tone}
        tabIndex={0}
        className={cx('inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs font-medium', tones[state.tone])}
      >
        <Icon className={cx('size-3.5', state.spinning && 'animate-spin')} />
        <span>{state.text}</span>
      </span>
    </Tooltip>
  );
}
