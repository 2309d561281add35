// Whether local changes have reached the server: the sync status of the current database, the
// number of queued uploads, and what the header badge makes of the two.

import { useEffect, useState } from 'react';
import { SyncNotAvailableError, type Database, type SyncStatus } from './database';

/** What a database reports before its sync client is there: offline, nothing synced. */
export const OFFLINE_STATUS: SyncStatus = { connected: false, hasSynced: false, dataFlowStatus: { uploading: false } };

/** How often the upload queue is counted. */
export const UPLOAD_COUNT_INTERVAL_MS = 3000;

// ---- download progress of the first download ---------------------------------------------------

export interface DownloadProgress {
  /** Operations received so far, and expected in all; null when the client does not say. */
  downloaded: number | null;
  total: number | null;
}

const finite = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/**
 * The progress of a workspace's first download while it runs, else null. The replication client
 * reports it as `downloadProgress` with `downloadedOperations` and `totalOperations` (on the
 * status, or on `dataFlowStatus`); a client that says only `dataFlowStatus.downloading` gives a
 * progress without figures.
 */
export function firstDownloadProgress(status: SyncStatus): DownloadProgress | null {
  if (!status.connected || status.hasSynced) return null;
  const loose = status as SyncStatus & { downloadProgress?: unknown };
  const flow = status.dataFlowStatus as SyncStatus['dataFlowStatus'] & { downloadProgress?: unknown };
  const reported = loose.downloadProgress ?? flow.downloadProgress;
  if (typeof reported === 'object' && reported !== null) {
    const { downloadedOperations, totalOperations } = reported as Record<string, unknown>;
    const total = finite(totalOperations);
    const downloaded = finite(downloadedOperations);
    if (total !== null || downloaded !== null) return { downloaded, total };
  }
  return flow.downloading ? { downloaded: null, total: null } : null;
}

const integer = new Intl.NumberFormat('ru-RU');

export function downloadProgressText(progress: DownloadProgress): string {
  const { downloaded, total } = progress;
  if (total !== null && total > 0 && downloaded !== null) {
    const done = Math.min(downloaded, total);
    const percent = Math.floor((done / total) * 100);
    return `Первая загрузка: ${integer.format(done)} из ${integer.format(total)} записей (${percent} %)`;
  }
  if (downloaded !== null && downloaded > 0) return `Первая загрузка: получено ${integer.format(downloaded)} записей`;
  return 'Первая загрузка данных…';
}

// ---- the header badge ----------------------------------------------------------------------------

export type SyncBadgeTone = 'destructive' | 'primary' | 'muted';
export type SyncBadgeIcon = 'offline' | 'arrows' | 'cloud' | 'alert';

export interface SyncBadgeState {
  tone: SyncBadgeTone;
  icon: SyncBadgeIcon;
  text: string;
  tooltip: string;
  /** The icon turns while an upload runs. */
  spinning: boolean;
}

const ALL_SYNCED = 'Все изменения синхронизированы';

/**
 * `refused`: changes the server refused for good (they wait in the settings' sync card). They are
 * said before anything else, offline included: they will not reach the server on their own.
 */
export function syncBadgeState(status: SyncStatus, pending: number, refused = 0): SyncBadgeState {
  const spinning = status.dataFlowStatus.uploading;
  let state: SyncBadgeState;
  if (refused > 0) {
    const waiting = pending > 0 ? `\n${pending} правок ожидают выгрузки` : '';
    state = {
      tone: 'destructive',
      icon: 'alert',
      text: `Отклонено · ${refused}`,
      tooltip: `Сервер отклонил изменения: ${refused}. Они в Настройках → Синхронизация${waiting}`,
      spinning,
    };
  } else if (!status.connected) {
    state = { tone: 'destructive', icon: 'offline', text: 'Оффлайн', tooltip: 'Нет сети — изменения сохраняются локально', spinning };
  } else if (pending > 0) {
    state = { tone: 'primary', icon: 'arrows', text: `Выгрузка · ${pending}`, tooltip: `${pending} правок ожидают выгрузки`, spinning };
  } else if (status.dataFlowStatus.uploading) {
    state = { tone: 'primary', icon: 'arrows', text: 'Выгрузка…', tooltip: ALL_SYNCED, spinning };
  } else {
    state = { tone: 'muted', icon: 'cloud', text: 'Синхронизировано', tooltip: ALL_SYNCED, spinning };
  }
  // While the first download runs, "all synchronised" would not be true yet: say how far it is.
  const progress = firstDownloadProgress(status);
  if (progress) {
    const line = downloadProgressText(progress);
    state.tooltip = state.tooltip === ALL_SYNCED ? line : `${line}\n${state.tooltip}`;
  }
  return state;
}

// ---- hooks ---------------------------------------------------------------------------------------

function readStatus(database: Database): SyncStatus {
  try {
    return database.currentStatus;
  } catch (error) {
    if (error instanceof SyncNotAvailableError) return OFFLINE_STATUS;
    throw error;
  }
}

// A copy, so that a client that changes one status object in place still redraws the views.
const copyStatus = (status: SyncStatus): SyncStatus => ({ ...status, dataFlowStatus: { ...status.dataFlowStatus } });

/**
 * The sync status of a database, redrawn on every change. Until the sync client has attached
 * itself to the database the status reads offline, and the hook looks again every second.
 */
export function useSyncStatus(database: Database): SyncStatus {
  const [status, setStatus] = useState<SyncStatus>(() => readStatus(database));
  useEffect(() => {
    let stop: (() => void) | null = null;
    const attach = (): boolean => {
      try {
        stop = database.onStatusChange((next) => setStatus(copyStatus(next)));
      } catch (error) {
        if (error instanceof SyncNotAvailableError) return false;
        throw error;
      }
      setStatus(copyStatus(readStatus(database)));
      return true;
    };
    setStatus(readStatus(database));
    let retry: ReturnType<typeof setInterval> | undefined;
    if (!attach()) {
      retry = setInterval(() => {
        if (attach()) clearInterval(retry);
      }, 1000);
    }
    return () => {
      clearInterval(retry);
      stop?.();
    };
  }, [database]);
  return status;
}

/**
 * The number of queued uploads, counted now and every three seconds, and again at once when the
 * database or the status changes. A failed count keeps the last one; a count that arrives after
 * its cycle has ended is dropped.
 */
export function useUploadCount(database: Database, status: SyncStatus): number {
  const [count, setCount] = useState(0);
  const { connected, hasSynced } = status;
  const { uploading } = status.dataFlowStatus;
  useEffect(() => {
    let live = true;
    const ask = () => {
      database.getUploadQueueStats().then(
        (stats) => {
          if (live) setCount(typeof stats?.count === 'number' ? stats.count : 0);
        },
        () => undefined,
      );
    };
    ask();
    const timer = setInterval(ask, UPLOAD_COUNT_INTERVAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [database, connected, hasSynced, uploading]);
  return count;
}
