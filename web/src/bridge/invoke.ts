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

export async function invoke<Result>(facility: string, op: string, args: object = {}): Promise<Result> {
  const send = typeof window !== 'undefined' ? window.__velmoraInvoke : undefined;
  if (typeof send !== 'function') throw new BridgeUnavailableError();
  // Serialise here: a value that cannot be cloned would make postMessage hang forever.
  const replyJson = await send(facility, op, JSON.stringify(args));
  return JSON.parse(replyJson) as Result;
}
