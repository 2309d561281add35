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
