// Page side of the shell's "vault" facility: an encrypted snapshot file of named clients, each
// a store of byte records. Every call names the snapshot by its path and is answered on the
// shell's vault worker; a failure rejects with the shell's error text ("vault.wrong_key: …").

import { invoke } from './invoke';

/** Bytes as they cross the bridge: a JSON array of byte values, 0 to 255. */
export type ByteValues = number[];

/** The messages of the facility, argument object and reply per operation. */
export interface VaultMessages {
  initialize: { args: { path: string; passphrase: string }; reply: null };
  loadClient: { args: { path: string; client: string }; reply: null };
  createClient: { args: { path: string; client: string }; reply: null };
  getRecord: { args: { path: string; client: string; key: string }; reply: ByteValues | null };
  saveRecord: { args: { path: string; client: string; key: string; value: ByteValues }; reply: null };
  removeRecord: { args: { path: string; client: string; key: string }; reply: ByteValues | null };
  saveSnapshot: { args: { path: string }; reply: null };
}
export type VaultOperation = keyof VaultMessages;

/** The vault's operations. `shellVault` sends them to the shell; tests use doubles. */
export interface VaultApi {
  /** Derives the key and opens the snapshot, or starts an empty one when the file is absent. */
  initialize(path: string, passphrase: string): Promise<void>;
  /** Fails when the snapshot holds no such client. */
  loadClient(path: string, client: string): Promise<void>;
  createClient(path: string, client: string): Promise<void>;
  /** The record's bytes, or null when absent. */
  getRecord(path: string, client: string, key: string): Promise<Uint8Array | null>;
  /** Records never get a lifetime. */
  saveRecord(path: string, client: string, key: string, value: Uint8Array): Promise<void>;
  /** The removed record's bytes, or null when there was none. */
  removeRecord(path: string, client: string, key: string): Promise<Uint8Array | null>;
  /** Writes the snapshot file (atomically on the shell's side). */
  saveSnapshot(path: string): Promise<void>;
}

function call<Op extends VaultOperation>(op: Op, args: VaultMessages[Op]['args']): Promise<VaultMessages[Op]['reply']> {
  return invoke<VaultMessages[Op]['reply']>('vault', op, args);
}

/** Checks a reply that should be bytes; anything else is a fault of the bridge, not data. */
export function bytesFromReply(reply: unknown): Uint8Array | null {
  if (reply === null) return null;
  if (
    !Array.isArray(reply) ||
    !reply.every((b): b is number => typeof b === 'number' && Number.isInteger(b) && b >= 0 && b <= 255)
  ) {
    throw new Error('vault: the shell answered with something other than bytes');
  }
  return Uint8Array.from(reply);
}

export const shellVault: VaultApi = {
  async initialize(path, passphrase) {
    await call('initialize', { path, passphrase });
  },
  async loadClient(path, client) {
    await call('loadClient', { path, client });
  },
  async createClient(path, client) {
    await call('createClient', { path, client });
  },
  async getRecord(path, client, key) {
    return bytesFromReply(await call('getRecord', { path, client, key }));
  },
  async saveRecord(path, client, key, value) {
    await call('saveRecord', { path, client, key, value: Array.from(value) });
  },
  async removeRecord(path, client, key) {
    return bytesFromReply(await call('removeRecord', { path, client, key }));
  },
  async saveSnapshot(path) {
    await call('saveSnapshot', { path });
  },
};

/** One client's store in one open snapshot. */
export interface VaultStore {
  get(key: string): Promise<Uint8Array | null>;
  insert(key: string, value: Uint8Array): Promise<void>;
  remove(key: string): Promise<Uint8Array | null>;
  /** Saves the whole snapshot the store belongs to. */
  save(): Promise<void>;
}

/**
 * Opens the snapshot at `path` with `passphrase` and returns the store of `client`, creating the
 * client when the snapshot does not hold it yet.
 */
export async function openVaultStore(vault: VaultApi, path: string, passphrase: string, client: string): Promise<VaultStore> {
  await vault.initialize(path, passphrase);
  try {
    await vault.loadClient(path, client);
  } catch {
    await vault.createClient(path, client);
  }
  return {
    get: (key) => vault.getRecord(path, client, key),
    insert: (key, value) => vault.saveRecord(path, client, key, value),
    remove: (key) => vault.removeRecord(path, client, key),
    save: () => vault.saveSnapshot(path),
  };
}
