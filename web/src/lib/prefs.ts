// Device preferences in the web view's local storage. A value that cannot be read counts as
// absent and a failed write is ignored: storage may be full, disabled, or missing altogether.

function storage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function readPref(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Ignored: the preference simply does not survive a restart.
  }
}

export function removePref(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored, as for writes.
  }
}

/** The stored JSON value, or null when it is missing or does not parse. */
export function readJsonPref(key: string): unknown {
  const text = readPref(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
