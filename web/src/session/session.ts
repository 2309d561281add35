// The signed-in session: the bearer token and the user record that came with it. Kept across
// restarts in the shell's vault, or in local storage when the page runs outside the shell or
// the vault fails. A session found in local storage is moved into the vault on the first start
// that has one.

import { appSettings } from '../bridge/app';
import { insideShell } from '../bridge/invoke';
import { appLocalDataDir, join } from '../bridge/path';
import { openVaultStore, shellVault, type VaultApi, type VaultStore } from '../bridge/vault';

/** The user record the server returns with a token, kept whole; these are the fields views read. */
export interface SessionUser {
  id: string;
  email: string;
  name: string;
  /** The open workspace; it chooses the local database. */
  organizationId: string;
  organizationName: string;
  role: string;
  [field: string]: unknown;
}

export type SessionListener = () => void;

/** Keys in local storage and record keys in the vault alike. */
export const TOKEN_KEY = 'velmora.desktop.token';
export const USER_KEY = 'velmora.desktop.user';
export const VAULT_FILE_NAME = 'velmora-vault.hold';
export const VAULT_CLIENT = 'velmora';
/** How console messages name the vault. */
export const VAULT_NAME = 'Vault';

export const VAULT_UNAVAILABLE_MESSAGE = `[storage] ${VAULT_NAME} недоступен, fallback на localStorage:`;
export const VAULT_SAVE_FAILED_MESSAGE = `[storage] не удалось сохранить сессию в ${VAULT_NAME}:`;
export const VAULT_CLEAR_FAILED_MESSAGE = `[storage] не удалось очистить ${VAULT_NAME}:`;

/** What the store needs from its surroundings; the shell's by default, doubles in tests. */
export interface SessionEnvironment {
  /** The web view's local storage; may throw or be absent. */
  localStorage(): Storage | undefined;
  insideShell(): boolean;
  vault: VaultApi;
  /** Absolute path of the snapshot file. */
  vaultPath(): Promise<string>;
  vaultPassphrase(): Promise<string>;
  console: Pick<Console, 'error'>;
}

export interface SessionStore {
  getToken(): string | null;
  getUser(): SessionUser | null;
  initializeSession(): Promise<void>;
  setSession(token: string, user: SessionUser): void;
  clearSession(): void;
  subscribeToSession(listener: SessionListener): () => void;
  subscribeToReady(listener: SessionListener): () => void;
  isSessionReady(): boolean;
}

/** Local storage behind a guard: a read that throws gives null, a write or removal that throws does nothing. */
function guardedStorage(storage: () => Storage | undefined) {
  return {
    read(key: string): string | null {
      try {
        return storage()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    write(key: string, value: string): void {
      try {
        storage()?.setItem(key, value);
      } catch {
        // full or disabled: ignored
      }
    },
    remove(key: string): void {
      try {
        storage()?.removeItem(key);
      } catch {
        // disabled: ignored
      }
    },
  };
}

/** The stored user text as an object; text that is not JSON, or JSON that is not an object, gives null. */
export function parseUser(text: string | null): SessionUser | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as SessionUser) : null;
  } catch {
    return null;
  }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const utf8 = (text: string): Uint8Array => encoder.encode(text);
const text = (bytes: Uint8Array | null): string | null => (bytes === null ? null : decoder.decode(bytes));

export function createSessionStore(env: SessionEnvironment): SessionStore {
  const storage = guardedStorage(() => env.localStorage());
  // Read when the page loads, before anything else.
  const tokenAtLoad = storage.read(TOKEN_KEY);
  const userAtLoad = parseUser(storage.read(USER_KEY));

  let token: string | null = tokenAtLoad;
  let user: SessionUser | null = userAtLoad;
  let ready = false;
  let vaultStore: VaultStore | null = null;
  let initializing: Promise<void> | null = null;
  const sessionListeners = new Set<SessionListener>();
  const readyListeners = new Set<SessionListener>();

  function tell(listeners: Set<SessionListener>): void {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        env.console.error('[storage] session listener failed:', error);
      }
    }
  }

  // Not awaited by the caller; a failure leaves memory as the caller set it.
  function inBackground(work: () => Promise<void>, failureMessage: string): void {
    void work().catch((error: unknown) => env.console.error(failureMessage, error));
  }

  async function openVault(): Promise<void> {
    try {
      // Two round trips to the shell that do not depend on each other: asked together.
      const [path, passphrase] = await Promise.all([env.vaultPath(), env.vaultPassphrase()]);
      const store = await openVaultStore(env.vault, path, passphrase, VAULT_CLIENT);
      // Both records asked together: each is a round trip to the shell.
      const [tokenBytes, userBytes] = await Promise.all([store.get(TOKEN_KEY), store.get(USER_KEY)]);
      const vaultToken = text(tokenBytes);
      const vaultUser = parseUser(text(userBytes));
      if (vaultToken !== null) {
        // The vault wins; local storage is neither read again nor cleared.
        token = vaultToken;
        user = vaultUser;
      } else if (tokenAtLoad !== null) {
        await store.insert(TOKEN_KEY, utf8(tokenAtLoad));
        if (userAtLoad !== null) await store.insert(USER_KEY, utf8(JSON.stringify(userAtLoad)));
        await store.save();
        storage.remove(TOKEN_KEY);
        storage.remove(USER_KEY);
      } else {
        token = null;
        user = null;
      }
      vaultStore = store;
    } catch (error) {
      env.console.error(VAULT_UNAVAILABLE_MESSAGE, error);
      // Memory has not been touched before any failure point: the session stays as loaded.
      vaultStore = null;
    }
  }

  async function initialize(): Promise<void> {
    if (env.insideShell()) await openVault();
    ready = true;
    tell(sessionListeners);
    tell(readyListeners);
  }

  return {
    getToken: () => token,
    getUser: () => user,
    isSessionReady: () => ready,

    initializeSession(): Promise<void> {
      if (ready) return Promise.resolve();
      // A second call while the first runs (React runs effects twice in development) joins it.
      initializing ??= initialize();
      return initializing;
    },

    setSession(newToken: string, newUser: SessionUser): void {
      token = newToken;
      user = newUser;
      tell(sessionListeners);
      const store = vaultStore;
      if (store !== null) {
        inBackground(async () => {
          await store.insert(TOKEN_KEY, utf8(newToken));
          await store.insert(USER_KEY, utf8(JSON.stringify(newUser)));
          await store.save();
        }, VAULT_SAVE_FAILED_MESSAGE);
      } else {
        storage.write(TOKEN_KEY, newToken);
        storage.write(USER_KEY, JSON.stringify(newUser));
      }
    },

    clearSession(): void {
      token = null;
      user = null;
      tell(sessionListeners);
      const store = vaultStore;
      if (store !== null) {
        inBackground(async () => {
          await store.remove(TOKEN_KEY);
          await store.remove(USER_KEY);
          await store.save();
        }, VAULT_CLEAR_FAILED_MESSAGE);
      } else {
        storage.remove(TOKEN_KEY);
        storage.remove(USER_KEY);
      }
    },

    subscribeToSession(listener) {
      sessionListeners.add(listener);
      return () => void sessionListeners.delete(listener);
    },
    subscribeToReady(listener) {
      readyListeners.add(listener);
      return () => void readyListeners.delete(listener);
    },
  };
}

/** The shell's surroundings: its vault facility, data directory and settings. */
export function shellEnvironment(): SessionEnvironment {
  return {
    localStorage: () => globalThis.localStorage,
    insideShell,
    vault: shellVault,
    vaultPath: async () => join(await appLocalDataDir(), VAULT_FILE_NAME),
    vaultPassphrase: async () => (await appSettings()).vaultPassphrase,
    console: globalThis.console,
  };
}

// The page's one session, created (and local storage read) when this module loads.
const session = createSessionStore(shellEnvironment());

export const getToken = (): string | null => session.getToken();
export const getUser = (): SessionUser | null => session.getUser();
export const initializeSession = (): Promise<void> => session.initializeSession();
export const setSession = (token: string, user: SessionUser): void => session.setSession(token, user);
export const clearSession = (): void => session.clearSession();
export const subscribeToSession = (listener: SessionListener): (() => void) => session.subscribeToSession(listener);
export const subscribeToReady = (listener: SessionListener): (() => void) => session.subscribeToReady(listener);
export const isSessionReady = (): boolean => session.isSessionReady();

/** What the member's synced `User` row says of them; null where the row has nothing. */
export interface MemberFields {
  name: string | null;
  email: string | null;
  role: string | null;
}

/**
 * Brings the session user's name, e-mail and role in line with the member's synced `User` row,
 * so that a role changed on the server reaches the role gates without a new sign-in. Only fields
 * the row holds are taken; nothing happens when they already agree or nobody is signed in.
 */
export function followMemberRow(userId: string, fields: MemberFields): void {
  const token = getToken();
  const user = getUser();
  if (!token || !user || user.id !== userId) return;
  const next: SessionUser = { ...user };
  let changed = false;
  for (const key of ['name', 'email', 'role'] as const) {
    const value = fields[key];
    if (typeof value === 'string' && value !== '' && value !== user[key]) {
      next[key] = value;
      changed = true;
    }
  }
  if (changed) setSession(token, next);
}
