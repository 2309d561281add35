// The server's account endpoints: sign-in, the workspaces of the account, and the switch to
// another workspace. Failures are Error objects whose message is the text to show.

import { appSettings } from '../bridge/app';
import { insideShell } from '../bridge/invoke';
import { getToken, setSession, type SessionUser } from './session';

/** The address of the reference server that the build gives the shell by default. */
const DEFAULT_SERVER_URL = 'http://127.0.0.1:8420';

export interface ServerSettings {
  /** Origin of the server's API, without a trailing slash. */
  serverUrl: string;
  /** The PowerSync service, without a trailing slash. */
  syncEndpoint: string;
}

function withoutTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

function settingsFrom(serverUrl: string, syncEndpoint: string | undefined): ServerSettings {
  const server = withoutTrailingSlashes(serverUrl.trim());
  const sync = withoutTrailingSlashes((syncEndpoint ?? '').trim());
  return { serverUrl: server, syncEndpoint: sync === '' ? `${server}/powersync` : sync };
}

/**
 * Where the server and the sync service are. Inside the shell these are its settings. A page
 * opened outside the shell (the dev server in a browser, unit tests) has none: it takes
 * VITE_VELMORA_SERVER_URL and VITE_VELMORA_SYNC_ENDPOINT when set, and otherwise the reference
 * server on the loopback address the build uses as its default.
 */
export async function serverSettings(): Promise<ServerSettings> {
  if (insideShell()) {
    const settings = await appSettings();
    return settingsFrom(settings.serverUrl, settings.syncEndpoint);
  }
  const env = import.meta.env as Record<string, string | undefined>;
  return settingsFrom(env.VITE_VELMORA_SERVER_URL || DEFAULT_SERVER_URL, env.VITE_VELMORA_SYNC_ENDPOINT);
}

type JsonObject = Record<string, unknown>;

/** The body as a JSON object; anything else (not JSON, an array, a number) reads as {}. */
export async function readJsonObject(response: Response): Promise<JsonObject> {
  try {
    const body: unknown = JSON.parse(await response.text());
    return typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as JsonObject) : {};
  } catch {
    return {};
  }
}

function errorText(body: JsonObject): string | undefined {
  return typeof body.error === 'string' && body.error !== '' ? body.error : undefined;
}

/** A session from a successful answer, or undefined when the answer does not carry one. */
function sessionFrom(response: Response, body: JsonObject): { token: string; user: SessionUser } | undefined {
  if (!response.ok || body.ok !== true) return undefined;
  if (typeof body.token !== 'string' || body.token === '') return undefined;
  if (typeof body.user !== 'object' || body.user === null) return undefined;
  return { token: body.token, user: body.user as SessionUser };
}

/**
 * A request that did not reach the server (no network, refused connection, bad address). The web
 * view's own text ("Load failed", "Failed to fetch") is in English and says little by itself, so
 * it follows the Russian sentence in parentheses, where it still helps with a diagnosis.
 */
export function unreachableServerError(failure: unknown): Error {
  const detail = failure instanceof Error ? failure.message.trim() : typeof failure === 'string' ? failure.trim() : '';
  return new Error(detail ? `Не удалось связаться с сервером (${detail})` : 'Не удалось связаться с сервером');
}

export async function login(email: string, password: string): Promise<SessionUser> {
  const { serverUrl } = await serverSettings();
  let response: Response;
  try {
    response = await fetch(`${serverUrl}/api/desktop/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      // Blanks around an address are a typing slip; the password is sent exactly as typed.
      body: JSON.stringify({ email: email.trim(), password }),
    });
  } catch (failure) {
    throw unreachableServerError(failure);
  }
  const body = await readJsonObject(response);
  const session = sessionFrom(response, body);
  if (session) {
    setSession(session.token, session.user);
    return session.user;
  }
  const error = errorText(body);
  // 429 and 503: the server's sign-in throttling and its full password-check queue.
  if (response.status === 429) throw new Error('Слишком много попыток входа. Подождите немного и попробуйте снова');
  if (response.status === 503) throw new Error('Сервер занят. Попробуйте войти через несколько секунд');
  throw new Error(error === 'Invalid credentials' ? 'Неверная почта или пароль' : (error ?? 'Ошибка входа'));
}

export interface WorkspaceEntry {
  /** The account's user id in that workspace. */
  userId: string;
  organizationName: string;
}

export async function listWorkspaces(): Promise<WorkspaceEntry[]> {
  const token = getToken();
  if (!token) return [];
  const { serverUrl } = await serverSettings();
  const response = await fetch(`${serverUrl}/api/desktop/workspaces`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  if (!response.ok) throw new Error(`workspaces: ${response.status}`);
  const body = await readJsonObject(response);
  if (!Array.isArray(body.workspaces)) return [];
  // Entries come from the network: keep the two fields we use, and only entries that name a user.
  const entries: WorkspaceEntry[] = [];
  for (const entry of body.workspaces as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { userId, organizationName } = entry as JsonObject;
    if (typeof userId !== 'string') continue;
    entries.push({ userId, organizationName: typeof organizationName === 'string' ? organizationName : '' });
  }
  return entries;
}

export async function switchWorkspace(userId: string): Promise<SessionUser> {
  const token = getToken();
  if (!token) throw new Error('Не авторизован');
  const { serverUrl } = await serverSettings();
  const response = await fetch(`${serverUrl}/api/desktop/switch`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ userId }),
  });
  const body = await readJsonObject(response);
  const session = sessionFrom(response, body);
  if (session) {
    setSession(session.token, session.user);
    return session.user;
  }
  const error = errorText(body);
  throw new Error(error === 'Not linked' ? 'Нет доступа к этому пространству' : (error ?? 'Не удалось переключить пространство'));
}
