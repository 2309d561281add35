// The pure rules of a board: grouping rows into columns and the header count.

/** One column of a board, in display order. */
export interface BoardColumnDef<K extends string = string> {
  key: K;
  label: string;
  /** The colour of the header dot. */
  color?: string;
  /** An advisory limit: the count turns amber above it, moves in are never refused. */
  limit?: number | null;
  hidden?: boolean;
}

/** The rows of each column key, in row order. Rows whose key names no column go nowhere. */
export function groupRows<R, K extends string>(rows: readonly R[], keys: readonly K[], columnOf: (row: R) => string | null | undefined): Map<K, R[]> {
  const groups = new Map<K, R[]>(keys.map((key) => [key, []]));
  for (const row of rows) {
    const key = columnOf(row);
    if (key !== null && key !== undefined) groups.get(key as K)?.push(row);
  }
  return groups;
}

/** The header count of a column: "{count}" or "{count}/{limit}", and whether it is over. */
export function columnCount(count: number, limit: number | null | undefined): { text: string; over: boolean } {
  if (limit === null || limit === undefined) return { text: String(count), over: false };
  return { text: `${count}/${limit}`, over: count > limit };
}
