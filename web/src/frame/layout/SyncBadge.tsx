import { CloudIcon, CloudOffIcon, RefreshCwIcon } from 'lucide-react';
import type { SyncStatus } from '../../store/database';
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
};

export interface SyncBadgeProps {
  status: SyncStatus;
  pending: number;
}

/** The header's word on sync: offline, uploads waiting, or all synchronised. */
export function SyncBadge({ status, pending }: SyncBadgeProps) {
  const state = syncBadgeState(status, pending);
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
