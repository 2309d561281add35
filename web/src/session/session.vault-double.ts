// A vault double with the interface of the shell's facility, for the session store's unit tests.
// Snapshots "on disk" live in a MemoryDisk shared between instances, so a new instance over the
// same disk behaves like the shell after a restart: only saved snapshots come back.

import type { VaultApi, VaultOperation } from '../bridge/vault';

type Records = Map<string, Uint8Array>;
type Clients = Map<string, Records>;

interface SavedSnapshot {
  passphrase: string;
  clients: Clients;
}

function copyClients(clients: Clients): Clients {
  return new Map([...clients].map(([name, records]) => [name, new Map([...records].map(([k, v]) => [k, v.slice()]))]));
}

export class MemoryDisk {
  readonly files = new Map<string, SavedSnapshot>();

  /** A saved record as text, or undefined when the file, client or record is absent. */
  recordText(path: string, client: string, key: string): string | undefined {
    const bytes = this.files.get(path)?.clients.get(client)?.get(key);
    return bytes === undefined ? undefined : new TextDecoder().decode(bytes);
  }

  /** Puts a saved snapshot holding `records` (texts) under `client`. */
  seed(path: string, passphrase: string, client: string, records: Record<string, string>): void {
    const encoded = new Map(Object.entries(records).map(([k, v]) => [k, new TextEncoder().encode(v)]));
    this.files.set(path, { passphrase, clients: new Map([[client, encoded]]) });
  }
}

export class MemoryVault implements VaultApi {
  /** Every call in the order it was made, as "op key-or-client". */
  readonly calls: string[] = [];
  /** Operations that reject, with the error they reject with. */
  readonly failures = new Map<VaultOperation, Error>();
  /** When set, every call waits for this promise before doing anything. */
  gate: Promise<void> | null = null;
  private readonly open = new Map<string, { passphrase: string; clients: Clients }>();

  constructor(readonly disk: MemoryDisk = new MemoryDisk()) {}

  private async step(op: VaultOperation, detail: string): Promise<void> {
    this.calls.push(`${op} ${detail}`.trim());
    if (this.gate) await this.gate;
    const failure = this.failures.get(op);
    if (failure) throw failure;
  }

  private snapshot(path: string) {
    const snapshot = this.open.get(path);
    if (!snapshot) throw new Error(`vault.not_open: no snapshot is open at "${path}"`);
    return snapshot;
  }

  private store(path: string, client: string): Records {
    const store = this.snapshot(path).clients.get(client);
    if (!store) throw new Error(`vault.no_client: the snapshot holds no client "${client}"`);
    return store;
  }

  async initialize(path: string, passphrase: string): Promise<void> {
    await this.step('initialize', '');
    const saved = this.disk.files.get(path);
    if (saved && saved.passphrase !== passphrase) {
      throw new Error('vault.wrong_key: the snapshot was sealed with another key (another pass phrase or salt)');
    }
    if (!this.open.has(path)) this.open.set(path, { passphrase, clients: saved ? copyClients(saved.clients) : new Map() });
  }

  async loadClient(path: string, client: string): Promise<void> {
    await this.step('loadClient', client);
    this.store(path, client);
  }

  async createClient(path: string, client: string): Promise<void> {
    await this.step('createClient', client);
    const clients = this.snapshot(path).clients;
    if (clients.has(client)) throw new Error(`vault.client_exists: the snapshot already holds a client "${client}"`);
    clients.set(client, new Map());
  }

  async getRecord(path: string, client: string, key: string): Promise<Uint8Array | null> {
    await this.step('getRecord', key);
    return this.store(path, client).get(key)?.slice() ?? null;
  }

  async saveRecord(path: string, client: string, key: string, value: Uint8Array): Promise<void> {
    await this.step('saveRecord', key);
    this.store(path, client).set(key, value.slice());
  }

  async removeRecord(path: string, client: string, key: string): Promise<Uint8Array | null> {
    await this.step('removeRecord', key);
    const store = this.store(path, client);
    const removed = store.get(key) ?? null;
    store.delete(key);
    return removed;
  }

  async saveSnapshot(path: string): Promise<void> {
    await this.step('saveSnapshot', '');
    const snapshot = this.snapshot(path);
    this.disk.files.set(path, { passphrase: snapshot.passphrase, clients: copyClients(snapshot.clients) });
  }
}
