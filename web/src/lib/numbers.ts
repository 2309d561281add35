// Numbers as a Russian user types them: blanks between the thousands ("1 200 000", also the
// no-break spaces that ru-RU formatting itself writes) and a decimal comma ("2,5"). The web
// view's own number field reads both as empty, which silently lost or zeroed what was typed.

/** The number typed, or null for an empty field or text that is not one finite number. */
export function readDecimal(text: string | null | undefined): number | null {
  const compact = (text ?? '').replace(/[\s\u00a0\u202f]/gu, '');
  if (compact === '') return null;
  // Only one decimal separator: "1,5,0" and "1.5,0" are not numbers.
  if ((compact.match(/[.,]/g) ?? []).length > 1) return null;
  const value = Number(compact.replace(',', '.'));
  return Number.isFinite(value) ? value : null;
}

/** The number typed, else `fallback`. */
export function decimalOr(text: string | null | undefined, fallback: number): number {
  return readDecimal(text) ?? fallback;
}
