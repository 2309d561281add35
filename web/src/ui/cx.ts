import { twMerge } from 'tailwind-merge';

export type ClassValue = string | false | null | undefined;

/**
 * Joins the class names that are set. Where two classes set the same property (`size-9` and
 * `size-7`, `h-9` and `h-8`), the later one wins and the earlier is dropped, so a caller's class
 * really overrides the kit's default.
 */
export function cx(...values: ClassValue[]): string {
  return twMerge(values.filter(Boolean).join(' '));
}
