import { invoke } from './invoke';

export type DirectoryKind = 'appLocalData';

/** Absolute path of the application's per-user data directory. */
export function appLocalDataDir(): Promise<string> {
  return invoke<string>('path', 'resolve', { kind: 'appLocalData' satisfies DirectoryKind });
}

export function join(...segments: string[]): Promise<string> {
  return invoke<string>('path', 'join', { segments });
}
