// Native → page events through one dispatcher. Handlers receive the event's payload as parsed
// JSON; a handler that throws does not stop the others.

export type EventHandler<Payload> = (payload: Payload) => void;

const handlers = new Map<string, Set<EventHandler<unknown>>>();

function dispatch(messageJson: string): void {
  let message: { event?: unknown; payload?: unknown };
  try {
    message = JSON.parse(messageJson) as { event?: unknown; payload?: unknown };
  } catch {
    console.error('[bridge] event that is not JSON dropped');
    return;
  }
  if (typeof message.event !== 'string') return;
  for (const handler of handlers.get(message.event) ?? []) {
    try {
      handler(message.payload);
    } catch (error) {
      console.error('[bridge] event handler failed', message.event, error);
    }
  }
}

if (typeof window !== 'undefined') window.__velmoraDispatch = dispatch;

/** Subscribes to a native event; returns the unsubscribe function. */
export function onEvent<Payload>(event: string, handler: EventHandler<Payload>): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler as EventHandler<unknown>);
  return () => {
    set.delete(handler as EventHandler<unknown>);
  };
}

/** For tests and in-page transports: deliver an event as the shell would. */
export function deliverEvent(event: string, payload: unknown): void {
  dispatch(JSON.stringify({ event, payload }));
}
