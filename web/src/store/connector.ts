// The sync connector: hands the replication client a sync token and the sync endpoint, and
// uploads the queued local writes, one local transaction per call.

import { readJsonObject, serverSettings } from '../session/account';
import { clearSession, getToken } from '../session/session';
import type { Database } from './database';
import { isFinalRefusal, moveToRefused, readRefusal } from './refusedChanges';
import { emitSyncNotice } from './syncNotices';

export interface SyncCredentials {
  endpoint: string;
  token: string;
}

/**
 * What an upload needs of a database: its oldest queued local transaction, and a write to move
 * a transaction the server refused for good into the list of refused changes.
 */
export type UploadSource = Pick<Database, 'getNextCrudTransaction' | 'execute'>;

export interface SyncConnector {
  fetchCredentials(): Promise<SyncCredentials>;
  uploadData(database: UploadSource): Promise<void>;
}

/** At most one sync-error toast in this many milliseconds. */
export const SYNC_ERROR_TOAST_INTERVAL_MS = 15_000;

let lastSyncErrorToastAt = 0;

/** The failed-upload notice, told at most once per interval however often uploads fail. */
export function showSyncErrorToast(status: number): void {
  const now = Date.now();
  if (now - lastSyncErrorToastAt < SYNC_ERROR_TOAST_INTERVAL_MS) return;
  lastSyncErrorToastAt = now;
  emitSyncNotice({ kind: 'uploadFailed', status });
}

/** Told once per refused transaction: the change is out of the queue and waits in the settings. */
export function showRefusedToast(): void {
  emitSyncNotice({ kind: 'refused' });
}

export function createConnector(): SyncConnector {
  return {
    async fetchCredentials() {
      const token = getToken();
      if (!token) throw new Error('Не авторизован');
      const { serverUrl, syncEndpoint } = await serverSettings();
      const response = await fetch(`${serverUrl}/api/powersync/token`, {
        headers: { Authorization: `Bearer ${token}` },
      });
      if (response.status === 401) {
        // The session is over; the root view goes back to the login view and sync stops.
        clearSession();
        throw new Error('Сессия истекла');
      }
      if (!response.ok) throw new Error(`token endpoint: ${response.status}`);
      const body = await readJsonObject(response);
      if (typeof body.token !== 'string' || body.token === '') throw new Error('token endpoint: no token');
      return { endpoint: syncEndpoint, token: body.token };
    },

    async uploadData(database) {
      const token = getToken();
      if (!token) return;
      const transaction = await database.getNextCrudTransaction();
      if (!transaction) return;
      const { serverUrl } = await serverSettings();
      const ops = transaction.crud.map((entry) => ({ op: entry.op, table: entry.table, id: entry.id, data: entry.opData ?? null }));
      const response = await fetch(`${serverUrl}/api/powersync/write`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify({ ops }),
      });
      if (isFinalRefusal(response.status)) {
        // Asking again would get the same answer and hold back every later write: the
        // transaction leaves the queue for the list of refused changes, with the server's reason.
        await moveToRefused(database, transaction, await readRefusal(response));
        showRefusedToast();
        return;
      }
      if (!response.ok) {
        showSyncErrorToast(response.status);
        // The transaction stays queued; the replication client calls again later.
        throw new Error(`write API: ${response.status}`);
      }
      await transaction.complete();
    },
  };
}
