// The form state of an editor dialog. The form is filled from the record when the dialog opens,
// or when the record first arrives; a record synced in while the dialog is open leaves the edits
// alone (the save then writes the form as the user left it).

import { useCallback, useEffect, useState } from 'react';

export interface EditorForm<F> {
  /** Null until the record has arrived (or while closed). */
  form: F | null;
  /** Sets one field. */
  change: <K extends keyof F>(key: K, value: F[K]) => void;
  /** Replaces the form (a reset, or several fields at once). */
  setForm: (next: F | null | ((current: F | null) => F | null)) => void;
}

/**
 * `row` is the record as the watched query has it (undefined while loading); `toForm` turns it
 * into the form's values. For a new record with no row, pass `blank` to fill the form at once.
 */
export function useEditorForm<R, F>(open: boolean, row: R | undefined, toForm: (row: R) => F, blank?: () => F): EditorForm<F> {
  const [form, setForm] = useState<F | null>(null);
  useEffect(() => {
    if (!open) setForm(null);
    else if (row !== undefined) setForm((current) => current ?? toForm(row));
    else if (blank) setForm((current) => current ?? blank());
    // toForm and blank are read when the form is filled; a new function identity is no reason to refill.
  }, [open, row]);
  const change = useCallback(<K extends keyof F>(key: K, value: F[K]) => setForm((current) => (current ? { ...current, [key]: value } : current)), []);
  return { form, change, setForm };
}
