// What the sync connector has to tell the user, as events: the store decides what happened, the
// frame decides how it is shown (today as toasts). The store never draws anything itself.

export type SyncNotice =
  /** An upload failed for a while (5xx, 408, 429): the change stays queued and is sent again. */
  | { kind: 'uploadFailed'; status: number }
  /** The server refused a transaction for good: it left the queue for the refused list. */
  | { kind: 'refused' };

type Listener = (notice: SyncNotice) => void;

const listeners = new Set<Listener>();

/** Hears every notice from now on; returns the function that stops it. */
export function onSyncNotice(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function emitSyncNotice(notice: SyncNotice): void {
  for (const listener of [...listeners]) {
    try {
      listener(notice);
    } catch (error) {
      console.error('[sync] notice listener:', error);
    }
  }
}
