/**
 * Resolves once `check` holds, asking every `everyMs` for up to `timeoutMs`; rejects with what was
 * awaited otherwise. For tests that wait on another process (the store, the sync host).
 */
export async function until(check: () => boolean | Promise<boolean>, what: string, timeoutMs = 5000, everyMs = 5): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`waited in vain for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}
