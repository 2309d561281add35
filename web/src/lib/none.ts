/** The drop-down value that stands for "no selection"; it becomes NULL before it is written. */
export const NONE = '__none__';

/** A column value as a drop-down value: NULL (or an empty text) is shown as the NONE entry. */
export function toChoice(value: string | null | undefined): string {
  return value === null || value === undefined || value === '' ? NONE : value;
}

/** A drop-down value as a column value: the NONE entry is written as NULL. */
export function fromChoice(choice: string): string | null {
  return choice === NONE ? null : choice;
}
