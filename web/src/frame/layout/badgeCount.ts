/** A count on a small badge: none at 0, the number up to `cap`, "{cap}+" above it. */
export function badgeCount(count: number, cap: number): string | null {
  if (!(count > 0)) return null;
  return count > cap ? `${cap}+` : String(count);
}
