// The user's notifications, held by the server: fetching them, marking them read, the record a
// notification's link points to, and how old a notification is in words.

import { readJsonObject, serverSettings } from './account';
import { getToken } from './session';

export interface Notification {
  id: string;
  title: string;
  body: string | null;
  link: string | null;
  isRead: boolean;
  createdAt: string;
}

export interface NotificationList {
  items: Notification[];
  unread: number;
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

// Entries come from the network: each field is read with its default, other fields are dropped.
function notificationFrom(entry: unknown): Notification | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const record = entry as Record<string, unknown>;
  const id = typeof record.id === 'number' ? String(record.id) : text(record.id);
  if (id === null) return null;
  return {
    id,
    title: text(record.title) ?? '',
    body: text(record.body),
    link: text(record.link),
    isRead: record.isRead === true,
    createdAt: text(record.createdAt) ?? '',
  };
}

/** The notifications and the unread count; without a session, none and no request. */
export async function fetchNotifications(): Promise<NotificationList> {
  const token = getToken();
  if (!token) return { items: [], unread: 0 };
  const { serverUrl } = await serverSettings();
  const response = await fetch(`${serverUrl}/api/desktop/notifications`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  if (!response.ok) throw new Error(`notifications: ${response.status}`);
  const body = await readJsonObject(response);
  const items = Array.isArray(body.items)
    ? body.items.map(notificationFrom).filter((item): item is Notification => item !== null)
    : [];
  return { items, unread: typeof body.unread === 'number' ? body.unread : 0 };
}

/**
 * Marks one notification read, or all of them without an id. The answer is not read and a
 * failure is ignored: the next fetch shows the server's state.
 */
export async function markNotificationsRead(id?: string): Promise<void> {
  const token = getToken();
  if (!token) return;
  try {
    const { serverUrl } = await serverSettings();
    await fetch(`${serverUrl}/api/desktop/notifications`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify(id === undefined ? {} : { id }),
    });
  } catch {
    // ignored, as above
  }
}

/** The words of a link that name a section, each with the key of its section. */
export type LinkWords<Section extends string = string> = Readonly<Record<string, Section>>;

export interface LinkTarget<Section extends string = string> {
  section: Section;
  id?: string;
}

/**
 * The section and record a link points to: the first piece of the path that names a section,
 * and the piece after it as the record unless that piece names a section itself.
 */
export function parseNotificationLink<Section extends string>(
  link: string | null | undefined,
  words: LinkWords<Section>,
): LinkTarget<Section> | null {
  if (!link) return null;
  const isLinkWord = (piece: string) => Object.hasOwn(words, piece);
  const pieces = link.split(/[/?#]/).filter((piece) => piece !== '');
  const at = pieces.findIndex(isLinkWord);
  if (at < 0) return null;
  const section = words[pieces[at]];
  const next = pieces[at + 1];
  return next !== undefined && !isLinkWord(next) ? { section, id: next } : { section };
}

/** How long ago, in whole minutes rounded down: "только что", "{n} мин назад", "{n} ч назад", "{n} дн назад". */
export function relativeTime(createdAt: string, now: number = Date.now()): string {
  const created = Date.parse(createdAt);
  if (Number.isNaN(created)) return '';
  const minutes = Math.floor((now - created) / 60_000);
  if (minutes < 1) return 'только что';
  if (minutes < 60) return `${minutes} мин назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч назад`;
  return `${Math.floor(hours / 24)} дн назад`;
}
