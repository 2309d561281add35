export { invoke, insideShell, BridgeError, BridgeUnavailableError, bridgeErrorCode } from './invoke';
export { onEvent, deliverEvent } from './events';
export type { EventHandler } from './events';
export { appLocalDataDir, join } from './path';
export { openUrl } from './opener';
export { appSettings } from './app';
export type { AppSettings } from './app';
