// The page's side of a refused call. The shell's message handler is a stand-in here (there is no
// shell in a unit test); the real facilities' texts are checked over store-host in the store's
// tests and in the end-to-end suites.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BridgeError, invoke } from './invoke';

afterEach(() => {
  vi.unstubAllGlobals();
});

function shellAnswering(answer: () => Promise<string>) {
  const send = vi.fn(answer);
  vi.stubGlobal('window', { __velmoraInvoke: send });
  return send;
}

describe('invoke', () => {
  it('sends the arguments as JSON text and parses the reply', async () => {
    const send = shellAnswering(async () => '{"count":2}');
    await expect(invoke('db', 'getUploadQueueStats', { db: 'a.db' })).resolves.toEqual({ count: 2 });
    expect(send).toHaveBeenCalledWith('db', 'getUploadQueueStats', '{"db":"a.db"}');
  });

  it.each([
    ['vault.wrong_key: the snapshot was sealed with another key', 'vault.wrong_key'],
    ['store.sql: no such table: Nope', 'store.sql'],
    ['sync.checksum_mismatch: bucket b1', 'sync.checksum_mismatch'],
    ['bridge: malformed message', 'bridge'],
    ['no such table: Nope', null],
    ['Сессия истекла', null],
    ['', null],
  ])('a refusal "%s" keeps its text and exposes the code %s', async (text, code) => {
    shellAnswering(async () => {
      throw new Error(text);
    });
    const failure = await invoke('db', 'execute', {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(BridgeError);
    expect(failure).toMatchObject({ message: text, code });
  });
});
