import { describe, expect, test, vi } from 'vitest';
import type { VaultOperation } from '../bridge/vault';
import {
  createSessionStore,
  TOKEN_KEY,
  USER_KEY,
  VAULT_CLEAR_FAILED_MESSAGE,
  VAULT_CLIENT,
  VAULT_SAVE_FAILED_MESSAGE,
  VAULT_UNAVAILABLE_MESSAGE,
  type SessionEnvironment,
  type SessionUser,
} from './session';
import { MemoryDisk, MemoryVault } from './session.vault-double';

const PATH = '/home/anna/.local/share/ru.velmora.crm-desktop/velmora-vault.hold';
const PASSPHRASE = 'vlm-desktop-vault-key-01';

const anna: SessionUser = {
  id: 'u-1',
  email: 'anna@example.ru',
  name: 'Анна Соколова',
  organizationId: 'org-1',
  organizationName: 'ООО «Ромашка»',
  role: 'owner',
  avatarUrl: null,
};
const boris: SessionUser = { ...anna, id: 'u-2', name: 'Борис', email: 'boris@example.ru' };

class MemoryStorage implements Storage {
  readonly items = new Map<string, string>();
  constructor(items: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(items)) this.items.set(k, v);
  }
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

/** Local storage that throws on every use, as a disabled one does. */
class BrokenStorage extends MemoryStorage {
  getItem(): string | null {
    throw new DOMException('disabled', 'SecurityError');
  }
  setItem(): void {
    throw new DOMException('full', 'QuotaExceededError');
  }
  removeItem(): void {
    throw new DOMException('disabled', 'SecurityError');
  }
}

interface Setup {
  storage?: Storage;
  inside?: boolean;
  vault?: MemoryVault;
  vaultPath?: () => Promise<string>;
}

function start({ storage = new MemoryStorage(), inside = true, vault = new MemoryVault(), vaultPath }: Setup = {}) {
  const error = vi.fn();
  const env: SessionEnvironment = {
    localStorage: () => storage,
    insideShell: () => inside,
    vault,
    vaultPath: vaultPath ?? (async () => PATH),
    vaultPassphrase: async () => PASSPHRASE,
    console: { error },
  };
  return { store: createSessionStore(env), storage, vault, error };
}

/** Lets background persistence run to its end. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function storedSession(storage: Storage) {
  return { token: storage.getItem(TOKEN_KEY), user: storage.getItem(USER_KEY) };
}

describe('outside the desktop shell', () => {
  test('becomes ready at once from local storage, without touching a vault or logging', async () => {
    const { store, vault, error } = start({
      inside: false,
      storage: new MemoryStorage({ [TOKEN_KEY]: 'tok-1', [USER_KEY]: JSON.stringify(anna) }),
    });
    const readyCalls: string[] = [];
    store.subscribeToSession(() => readyCalls.push('session'));
    store.subscribeToReady(() => readyCalls.push('ready'));
    const done = store.initializeSession();
    expect(store.isSessionReady()).toBe(true); // before the promise is even awaited
    await done;
    expect(readyCalls).toEqual(['session', 'ready']);
    expect(store.getToken()).toBe('tok-1');
    expect(store.getUser()).toEqual(anna);
    expect(vault.calls).toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });

  test('keeps the session in local storage as it changes', async () => {
    const { store, storage } = start({ inside: false });
    await store.initializeSession();
    store.setSession('tok-2', boris);
    expect(storedSession(storage)).toEqual({ token: 'tok-2', user: JSON.stringify(boris) });
    store.clearSession();
    expect(storedSession(storage)).toEqual({ token: null, user: null });
  });

  test('local storage that throws reads as empty and ignores writes', async () => {
    const { store, error } = start({ inside: false, storage: new BrokenStorage() });
    expect(store.getToken()).toBeNull();
    await store.initializeSession();
    expect(() => store.setSession('tok-3', anna)).not.toThrow();
    expect(store.getToken()).toBe('tok-3');
    expect(() => store.clearSession()).not.toThrow();
    expect(store.getToken()).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('reading stored values', () => {
  test.each([
    ['text that is not JSON', '{"id": "u-1", '],
    ['JSON that is not an object', '"Анна"'],
    ['JSON null', 'null'],
  ])('a user value that is %s gives no user and no error', async (_why, userText) => {
    const { store, error } = start({ inside: false, storage: new MemoryStorage({ [TOKEN_KEY]: 't', [USER_KEY]: userText }) });
    await store.initializeSession();
    expect(store.getToken()).toBe('t');
    expect(store.getUser()).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('inside the shell', () => {
  test('moves a session from local storage into the vault and clears local storage', async () => {
    const disk = new MemoryDisk();
    const { store, storage, error } = start({
      vault: new MemoryVault(disk),
      storage: new MemoryStorage({ [TOKEN_KEY]: 'tok-ls', [USER_KEY]: JSON.stringify(anna), other: 'kept' }),
    });
    await store.initializeSession();
    expect(store.getToken()).toBe('tok-ls');
    expect(store.getUser()).toEqual(anna);
    expect(disk.recordText(PATH, VAULT_CLIENT, TOKEN_KEY)).toBe('tok-ls');
    expect(JSON.parse(disk.recordText(PATH, VAULT_CLIENT, USER_KEY) ?? 'null')).toEqual(anna);
    expect(storedSession(storage)).toEqual({ token: null, user: null });
    expect(storage.getItem('other')).toBe('kept');
    expect(error).not.toHaveBeenCalled();

    // The next start finds the session in the vault alone.
    const restarted = start({ vault: new MemoryVault(disk), storage });
    await restarted.store.initializeSession();
    expect(restarted.store.getToken()).toBe('tok-ls');
    expect(restarted.store.getUser()).toEqual(anna);
  });

  test('a fresh machine opens an empty vault, creates the client and writes no file', async () => {
    const disk = new MemoryDisk();
    const { store, vault } = start({ vault: new MemoryVault(disk) });
    await store.initializeSession();
    expect(store.getToken()).toBeNull();
    expect(vault.calls).toEqual([
      'initialize',
      `loadClient ${VAULT_CLIENT}`,
      `createClient ${VAULT_CLIENT}`,
      `getRecord ${TOKEN_KEY}`,
      `getRecord ${USER_KEY}`,
    ]);
    expect(disk.files.size).toBe(0);
  });

  test('a vault token wins over local storage, which is left as it is', async () => {
    const disk = new MemoryDisk();
    disk.seed(PATH, PASSPHRASE, VAULT_CLIENT, { [TOKEN_KEY]: 'tok-vault' });
    const { store, storage } = start({
      vault: new MemoryVault(disk),
      storage: new MemoryStorage({ [TOKEN_KEY]: 'tok-ls', [USER_KEY]: JSON.stringify(anna) }),
    });
    await store.initializeSession();
    // The vault holds a token but no user record: a token without a user.
    expect(store.getToken()).toBe('tok-vault');
    expect(store.getUser()).toBeNull();
    expect(storedSession(storage)).toEqual({ token: 'tok-ls', user: JSON.stringify(anna) });
  });

  test('a user record in the vault that is not JSON gives no user', async () => {
    const disk = new MemoryDisk();
    disk.seed(PATH, PASSPHRASE, VAULT_CLIENT, { [TOKEN_KEY]: 'tok', [USER_KEY]: 'not json' });
    const { store, error } = start({ vault: new MemoryVault(disk) });
    await store.initializeSession();
    expect([store.getToken(), store.getUser()]).toEqual(['tok', null]);
    expect(error).not.toHaveBeenCalled();
  });

  test('sign-out leaves neither record in the vault, and the next start is signed out', async () => {
    const disk = new MemoryDisk();
    const { store } = start({ vault: new MemoryVault(disk) });
    await store.initializeSession();
    store.setSession('tok-1', anna);
    await settle();
    expect(disk.recordText(PATH, VAULT_CLIENT, TOKEN_KEY)).toBe('tok-1');
    store.clearSession();
    await settle();
    expect(disk.recordText(PATH, VAULT_CLIENT, TOKEN_KEY)).toBeUndefined();
    expect(disk.recordText(PATH, VAULT_CLIENT, USER_KEY)).toBeUndefined();
    const restarted = start({ vault: new MemoryVault(disk) });
    await restarted.store.initializeSession();
    expect(restarted.store.getToken()).toBeNull();
    expect(restarted.store.getUser()).toBeNull();
  });

  test('changes reach memory and listeners at once; the vault writes follow in the background', async () => {
    const vault = new MemoryVault();
    const { store, storage } = start({ vault });
    await store.initializeSession();
    let open!: () => void;
    vault.gate = new Promise((resolve) => (open = resolve));
    const seen: Array<string | null> = [];
    const unsubscribe = store.subscribeToSession(() => seen.push(store.getToken()));

    store.setSession('tok-1', anna);
    expect(store.getToken()).toBe('tok-1');
    expect(seen).toEqual(['tok-1']);
    store.clearSession(); // starts its own writes without waiting for the first ones
    expect(seen).toEqual(['tok-1', null]);
    expect(vault.calls.slice(-2)).toEqual([`saveRecord ${TOKEN_KEY}`, `removeRecord ${TOKEN_KEY}`]);
    expect(storage.length).toBe(0); // the vault is in use, not local storage

    unsubscribe();
    store.setSession('tok-2', boris);
    expect(seen).toEqual(['tok-1', null]);
    open();
    await settle();
    expect(vault.disk.recordText(PATH, VAULT_CLIENT, TOKEN_KEY)).toBe('tok-2');
  });

  test('a second call while initialising joins the first, and a call after it does nothing', async () => {
    const { store, vault } = start();
    const ready = vi.fn();
    store.subscribeToReady(ready);
    await Promise.all([store.initializeSession(), store.initializeSession()]);
    await store.initializeSession();
    expect(vault.calls.filter((c) => c === 'initialize')).toHaveLength(1);
    expect(ready).toHaveBeenCalledTimes(1);
  });
});

describe('when the vault fails', () => {
  test('a vault file made with another pass phrase falls back to local storage with the console line', async () => {
    const disk = new MemoryDisk();
    disk.seed(PATH, 'another-pass-phrase-0001', VAULT_CLIENT, { [TOKEN_KEY]: 'tok-vault' });
    const vault = new MemoryVault(disk);
    const { store, storage, error } = start({
      vault,
      storage: new MemoryStorage({ [TOKEN_KEY]: 'tok-ls', [USER_KEY]: JSON.stringify(anna) }),
    });
    await store.initializeSession();
    expect(store.isSessionReady()).toBe(true);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe('[storage] Vault недоступен, fallback на localStorage:');
    expect(String(error.mock.calls[0][1])).toContain('vault.wrong_key');
    expect([store.getToken(), store.getUser()]).toEqual(['tok-ls', anna]);

    // Later changes go to local storage; the vault is not tried again.
    const callsBefore = vault.calls.length;
    store.setSession('tok-2', boris);
    expect(storedSession(storage)).toEqual({ token: 'tok-2', user: JSON.stringify(boris) });
    store.clearSession();
    expect(storedSession(storage)).toEqual({ token: null, user: null });
    expect(vault.calls.length).toBe(callsBefore);
  });

  const stepFailures: Array<[string, VaultOperation | 'vaultPath']> = [
    ['the data directory cannot be resolved', 'vaultPath'],
    ['the snapshot cannot be opened', 'initialize'],
    ['the client cannot be created', 'createClient'],
    ['a record cannot be read', 'getRecord'],
    ['the migrated token cannot be written', 'saveRecord'],
    ['the snapshot cannot be saved after migrating', 'saveSnapshot'],
  ];
  test.each(stepFailures)('when %s, the session and local storage stay as loaded', async (_why, failing) => {
    const vault = new MemoryVault();
    const failure = new Error(`vault.test: ${failing} failed`);
    if (failing !== 'vaultPath') vault.failures.set(failing, failure);
    const { store, storage, error } = start({
      vault,
      storage: new MemoryStorage({ [TOKEN_KEY]: 'tok-ls', [USER_KEY]: JSON.stringify(anna) }),
      vaultPath: failing === 'vaultPath' ? () => Promise.reject(failure) : undefined,
    });
    const order: string[] = [];
    store.subscribeToSession(() => order.push('session'));
    store.subscribeToReady(() => order.push('ready'));
    await store.initializeSession();
    expect(error).toHaveBeenCalledWith(VAULT_UNAVAILABLE_MESSAGE, failure);
    expect([store.getToken(), store.getUser()]).toEqual(['tok-ls', anna]);
    expect(storedSession(storage)).toEqual({ token: 'tok-ls', user: JSON.stringify(anna) });
    expect(order).toEqual(['session', 'ready']);
    store.setSession('tok-2', boris);
    expect(storage.getItem(TOKEN_KEY)).toBe('tok-2');
  });

  test.each([
    ['saving', 'saveSnapshot' as const, VAULT_SAVE_FAILED_MESSAGE, 'tok-new'],
    ['clearing', 'removeRecord' as const, VAULT_CLEAR_FAILED_MESSAGE, null],
  ])('a failed background %s is logged and memory keeps what the caller set', async (_what, failing, message, token) => {
    const { store, vault, storage, error } = start();
    await store.initializeSession();
    vault.failures.set(failing, new Error('vault.save_failed: disk full'));
    if (token === null) store.clearSession();
    else store.setSession(token, anna);
    await settle();
    expect(error).toHaveBeenCalledWith(message, vault.failures.get(failing));
    expect(store.getToken()).toBe(token);
    expect(storage.length).toBe(0);
  });
});
