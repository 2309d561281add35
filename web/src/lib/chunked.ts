/**
 * Cuts a list into consecutive pieces of at most `size` items, in order. Bulk statements use it to
 * keep their `IN (…)` parameter lists short.
 */
export function chunked<T>(list: readonly T[], size = 200): T[][] {
  if (!Number.isInteger(size) || size < 1) throw new RangeError(`chunk size must be a positive integer, got ${size}`);
  const pieces: T[][] = [];
  for (let start = 0; start < list.length; start += size) pieces.push(list.slice(start, start + size));
  return pieces;
}
