import { invoke } from './invoke';

export interface AppSettings {
  productName: string;
  version: string;
  identifier: string;
  serverUrl: string;
  syncEndpoint: string;
  vaultPassphrase: string;
}

let cached: Promise<AppSettings> | undefined;

/** The shell's settings (build defaults, overridden by flags and environment). Read once. */
export function appSettings(): Promise<AppSettings> {
  cached ??= invoke<AppSettings>('app', 'settings');
  return cached;
}
