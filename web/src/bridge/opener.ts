import { invoke } from './invoke';

/** Hands an absolute http, https, mailto or tel address to the system's default handler. */
export function openUrl(url: string): Promise<void> {
  return invoke<null>('opener', 'open', { url }).then(() => undefined);
}
