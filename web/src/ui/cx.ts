export type ClassValue = string | false | null | undefined;

/** Joins the class names that are set; later classes are meant to refine earlier ones. */
export function cx(...values: ClassValue[]): string {
  return values.filter(Boolean).join(' ');
}
