import { useState } from 'react';
import { toast } from '../ui';

export const DEFAULT_WRITE_ERROR = 'Не удалось сохранить изменения';

/**
 * Waits for a write and reports it: a success toast when a text is given, and on failure a log
 * line and an error toast. Failures never propagate; the caller gets undefined and stops when it
 * must. A function is accepted too, so that a write that throws before its promise exists is
 * caught the same way.
 */
export async function withToast<T>(
  pending: Promise<T> | (() => Promise<T>),
  successText?: string,
  errorText?: string,
): Promise<T | undefined> {
  try {
    const result = await (typeof pending === 'function' ? pending() : pending);
    if (successText) toast.success(successText);
    return result;
  } catch (error) {
    console.error(error);
    toast.error(errorText ?? DEFAULT_WRITE_ERROR);
    return undefined;
  }
}

/**
 * An editor dialog's save: `saving` while the write runs (the dialog's buttons wait on it), the
 * outcome as a toast, and `close` once the write succeeded; a failed write leaves the dialog open
 * with what was typed.
 */
export function useDialogSave(close: () => void) {
  const [saving, setSaving] = useState(false);
  const runSave = async (write: () => Promise<unknown>, successText: string) => {
    setSaving(true);
    const done = await withToast(() => write().then(() => true), successText);
    setSaving(false);
    if (done) close();
  };
  return { saving, runSave };
}
