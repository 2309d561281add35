// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestServer, type TestServer } from '../lib/testServer';
import { fetchNotifications, markNotificationsRead, parseNotificationLink, relativeTime, type LinkTarget } from './notifications';
import { clearSession, setSession } from './session';

// The words the sections declare (the frame gathers them from its sections list).
const LINK_WORDS = {
  deals: 'deals',
  deal: 'deals',
  tasks: 'tasks',
  task: 'tasks',
  'my-day': 'tasks',
  leads: 'leads',
  lead: 'leads',
  projects: 'projects',
  project: 'projects',
  companies: 'companies',
  company: 'companies',
  contacts: 'contacts',
  contact: 'contacts',
} as const;

describe('notification links', () => {
  it.each<[string | null, LinkTarget | null]>([
    ['/app/deals/42', { section: 'deals', id: '42' }],
    ['/deals', { section: 'deals' }],
    ['/deal/tasks', { section: 'deals' }], // the piece after the section word is itself a section word
    [null, null],
    ['', null],
    ['/app/settings', null],
    ['/my-day', { section: 'tasks' }],
    ['/task/t-17', { section: 'tasks', id: 't-17' }],
    ['https://crm.example/app/leads/l-3?tab=info#top', { section: 'leads', id: 'l-3' }],
    ['/app/projects//p-9', { section: 'projects', id: 'p-9' }], // empty pieces are dropped
    ['/companies?c-1', { section: 'companies', id: 'c-1' }],
    ['/contact#k-2', { section: 'contacts', id: 'k-2' }],
    ['/app/x/deal', { section: 'deals' }],
    ['/Deals/42', null], // words are matched as written
  ])('%s → %j', (link, target) => {
    expect(parseNotificationLink(link, LINK_WORDS)).toEqual(target);
  });
});

describe('relative time', () => {
  const now = Date.parse('2025-03-10T12:00:00.000Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const MINUTE = 60_000;
  it.each<[string, string, string]>([
    ['under a minute', ago(59_999), 'только что'],
    ['a moment in the future', ago(-5_000), 'только что'],
    ['one minute', ago(MINUTE), '1 мин назад'],
    ['59 minutes', ago(59 * MINUTE + 59_000), '59 мин назад'],
    ['90 minutes', ago(90 * MINUTE), '1 ч назад'],
    ['23 h 59 min', ago((24 * 60 - 1) * MINUTE), '23 ч назад'],
    ['50 hours', ago(50 * 60 * MINUTE), '2 дн назад'],
    ['a date that does not parse', 'вчера', ''],
  ])('%s: %s', (_case, createdAt, text) => {
    expect(relativeTime(createdAt, now)).toBe(text);
  });
});

describe('notifications client', () => {
  let server: TestServer;
  beforeAll(async () => {
    server = await startTestServer();
    vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
  });
  afterAll(async () => {
    vi.unstubAllEnvs();
    await server.close();
  });
  beforeEach(() => {
    server.requests.length = 0;
    setSession('token-n', { id: 'u-1', email: 'anna@velmora.test', name: 'Анна', organizationId: 'org-1', organizationName: 'Альфа', role: 'OWNER' });
  });

  it('without a session: an empty list, and no request for either call', async () => {
    clearSession();
    await expect(fetchNotifications()).resolves.toEqual({ items: [], unread: 0 });
    await markNotificationsRead('n-1');
    await markNotificationsRead();
    expect(server.requests).toEqual([]);
  });

  it('fetches with the bearer token and keeps the fields it knows', async () => {
    server.answer(() => ({
      status: 200,
      body: {
        items: [
          { id: 'n-1', title: 'Новая сделка', body: 'Строка 1\nСтрока 2', link: '/deals/42', isRead: false, createdAt: '2025-03-10T11:00:00Z', extra: 1 },
          { id: 'n-2', title: 'Прочитано', isRead: true, createdAt: '2025-03-09T11:00:00Z' },
          'not an entry',
        ],
        unread: 1,
      },
    }));
    const list = await fetchNotifications();
    expect(server.requests[0]).toMatchObject({ method: 'GET', path: '/api/desktop/notifications' });
    expect(server.requests[0].headers.authorization).toBe('Bearer token-n');
    expect(list).toEqual({
      unread: 1,
      items: [
        { id: 'n-1', title: 'Новая сделка', body: 'Строка 1\nСтрока 2', link: '/deals/42', isRead: false, createdAt: '2025-03-10T11:00:00Z' },
        { id: 'n-2', title: 'Прочитано', body: null, link: null, isRead: true, createdAt: '2025-03-09T11:00:00Z' },
      ],
    });
  });

  it.each<[string, unknown]>([
    ['a body that is not JSON', 'oops'],
    ['items that are not a list and an unread count that is not a number', { items: { a: 1 }, unread: '3' }],
  ])('%s reads as an empty list with count 0', async (_case, body) => {
    server.answer(() => ({ status: 200, body }));
    await expect(fetchNotifications()).resolves.toEqual({ items: [], unread: 0 });
  });

  it('a status outside 2xx fails with "notifications: {status}"', async () => {
    server.answer(() => ({ status: 503, body: { items: [] } }));
    await expect(fetchNotifications()).rejects.toThrow('notifications: 503');
  });

  it('marks one with {"id"} and all with {}, and ignores a refusal', async () => {
    server.answer(() => ({ status: 500 }));
    await markNotificationsRead('n-1');
    await markNotificationsRead();
    expect(server.requests.map((request) => [request.method, request.path, request.headers['content-type'], request.headers.authorization, request.body])).toEqual([
      ['POST', '/api/desktop/notifications', 'application/json', 'Bearer token-n', '{"id":"n-1"}'],
      ['POST', '/api/desktop/notifications', 'application/json', 'Bearer token-n', '{}'],
    ]);
  });

  it('a server that cannot be reached: mark-read is ignored, fetch fails', async () => {
    const gone = await startTestServer();
    await gone.close();
    vi.stubEnv('VITE_VELMORA_SERVER_URL', gone.url);
    try {
      await expect(markNotificationsRead('n-1')).resolves.toBeUndefined();
      await expect(fetchNotifications()).rejects.toThrow();
    } finally {
      vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
    }
  });
});
