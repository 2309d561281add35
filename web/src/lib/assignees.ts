// The assignee list of a task: `assigneeIds` holds a JSON array of user ids. Rows written by
// other clients may hold a brace list or a single bare id instead; every form reads as a list, and
// this client always writes the JSON array back.

/**
 * The user ids of an `assigneeIds` text. Rows written by other clients hold a JSON array, a
 * brace list (`{"u1","u2"}`) or a single bare id; all of them read as a list.
 */
export function parseAssigneeIds(text: string | null | undefined): string[] {
  if (text === null || text === undefined) return [];
  const trimmed = text.trim();
  if (trimmed === '' || trimmed === '{}' || trimmed === '[]') return [];
  if (trimmed.startsWith('[')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(trimmed);
    } catch {
      return [];
    }
    if (!Array.isArray(parsed)) return [];
    return parsed.map((element) => (element === null || element === undefined ? '' : String(element))).filter((id) => id !== '');
  }
  if (trimmed.startsWith('{')) {
    const inner = trimmed.endsWith('}') ? trimmed.slice(1, -1) : trimmed.slice(1);
    return inner
      .split(',')
      .map((piece) => {
        let id = piece.trim();
        if (id.startsWith('"')) id = id.slice(1);
        if (id.endsWith('"')) id = id.slice(0, -1);
        return id;
      })
      .filter((id) => id !== '');
  }
  return [trimmed];
}

/** The stored form: a JSON array without empty ids or duplicates, in code-unit order. */
export function formatAssigneeIds(ids: readonly string[]): string {
  const unique = [...new Set(ids.filter((id) => id !== ''))];
  unique.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify(unique);
}
