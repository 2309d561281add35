// Page → native calls. Every message crosses as one JSON text and every call is answered:
// with the JSON text of the result, or with a rejection whose message is the shell's error text.

declare global {
  interface Window {
    /** Installed by the shell into the app's top frame only; holds the per-run token. */
    __velmoraInvoke?: (facility: string, op: string, argsJson: string) => Promise<string>;
    /** Installed by events.ts; the shell calls it with the JSON text of {event, payload}. */
    __velmoraDispatch?: (messageJson: string) => void;
  }
}

export class BridgeUnavailableError extends Error {
  constructor() {
    super('Velmora: нативная оболочка недоступна (страница открыта вне приложения)');
    this.name = 'BridgeUnavailableError';
  }
}

/** True when the page runs inside the desktop shell and can reach the native facilities. */
export function insideShell(): boolean {
  return typeof window !== 'undefined' && typeof window.__velmoraInvoke === 'function';
}

const CODE = /^([a-z][a-z_]*(?:\.[a-z_]+)*): /;

/** The stable code at the front of a facility's refusal ("store.sql: …"), or null. */
export function bridgeErrorCode(text: string): string | null {
  return CODE.exec(text)?.[1] ?? null;
}

/**
 * A call a native facility refused. Every facility answers a failure as "code: message", the code
 * short and stable ("vault.wrong_key", "store.sql", "sync.credentials"): `message` keeps the whole
 * text as the shell sent it, `code` is its front part (null for a text without one).
 */
export class BridgeError extends Error {
  readonly code: string | null;
  constructor(text: string) {
    super(text);
    this.name = 'BridgeError';
    this.code = bridgeErrorCode(text);
  }
}

export async function invoke<Result>(facility: string, op: string, args: object = {}): Promise<Result> {
  const send = typeof window !== 'undefined' ? window.__velmoraInvoke : undefined;
  if (typeof send !== 'function') throw new BridgeUnavailableError();
  let replyJson: string;
  try {
    // Serialise here: a value that cannot be cloned would make postMessage hang forever.
    replyJson = await send(facility, op, JSON.stringify(args));
  } catch (error) {
    throw new BridgeError(error instanceof Error ? error.message : String(error));
  }
  return JSON.parse(replyJson) as Result;
}
