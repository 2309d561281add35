// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { startTestServer, type TestServer } from '../../lib/testServer';
import { setSession } from '../../session/session';
import { NotificationBell } from './NotificationBell';

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();
const items = () => [
  { id: 'n-1', title: 'Задача просрочена', link: '/app/task/t-7', isRead: false, createdAt: minutesAgo(5) },
  { id: 'n-2', title: 'Сводка за неделю', body: 'Сделок: 3\nЛидов: 5', isRead: false, createdAt: minutesAgo(90) },
  { id: 'n-3', title: 'Старое', body: 'Текст', isRead: true, createdAt: minutesAgo(50 * 60) },
];

let unread: number;
// The page's requests in the order it made them (the server may see two of them swapped).
let fetched: MockInstance<typeof fetch>;
beforeEach(() => {
  unread = 12;
  fetched = vi.spyOn(globalThis, 'fetch');
  server.requests.length = 0;
  server.answer((request) => (request.method === 'GET' ? { status: 200, body: { items: items(), unread } } : { status: 200, body: { ok: true } }));
  setSession('token-1', { id: 'u-1', email: 'anna@kedr.example', name: 'Анна', organizationId: 'org-1', organizationName: 'Кедр', role: 'OWNER' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  fetched.mockRestore();
});

const bell = () => screen.getByRole('button', { name: 'Уведомления' });
const badge = () => bell().querySelector('[data-slot="notification-count"]')?.textContent ?? null;
const posts = () => server.requests.filter((request) => request.method === 'POST').map((request) => request.body);
const sent = () => fetched.mock.calls.map(([, init]) => [init?.method ?? 'GET', init?.body ?? null].join(' ').trim());
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const entry = (title: string) => screen.getByText(title).closest('button') as HTMLButtonElement;

describe('notification bell', () => {
  it('shows "9+" above nine unread, and no badge at 0', async () => {
    const view = render(<NotificationBell workspaceId="org-1" onNavigate={() => {}} />);
    await waitFor(() => expect(badge()).toBe('9+'));
    unread = 0;
    view.rerender(<NotificationBell workspaceId="org-2" onNavigate={() => {}} />);
    await waitFor(() => expect(badge()).toBeNull());
    expect(bell().getAttribute('title')).toBe('Уведомления');
  });

  it('lists the entries with their age; a body opens and closes, one at a time; a read entry sends nothing', async () => {
    unread = 2;
    render(<NotificationBell workspaceId="org-1" onNavigate={() => {}} />);
    await waitFor(() => expect(badge()).toBe('2'));
    fireEvent.click(bell());
    expect(screen.getByText('5 мин назад')).toBeTruthy();
    expect(screen.getByText('1 ч назад')).toBeTruthy();
    expect(screen.getByText('2 дн назад')).toBeTruthy();

    fireEvent.click(entry('Сводка за неделю'));
    expect(screen.getByText(/Сделок: 3/).textContent).toBe('Сделок: 3\nЛидов: 5');
    expect(badge()).toBe('1');
    expect(entry('Сводка за неделю').dataset.unread).toBe('false');
    await waitFor(() => expect(posts()).toEqual(['{"id":"n-2"}']));

    fireEvent.click(entry('Старое'));
    expect(screen.queryByText(/Сделок: 3/)).toBeNull(); // expanding one collapses the other
    expect(screen.getByText('Текст')).toBeTruthy();
    fireEvent.click(entry('Старое'));
    expect(screen.queryByText('Текст')).toBeNull();
    // The unread entry chosen next sends its read; one for the read entry would have gone first.
    fireEvent.click(entry('Задача просрочена'));
    await waitFor(() => expect(sent()).toContain('POST {"id":"n-1"}'));
    expect(sent()).toEqual(['GET', 'POST {"id":"n-2"}', 'POST {"id":"n-1"}']);
  });

  it('an entry whose link names a task opens the tasks section on it and closes the panel', async () => {
    const onNavigate = vi.fn();
    render(<NotificationBell workspaceId="org-1" onNavigate={onNavigate} />);
    await waitFor(() => expect(badge()).toBe('9+'));
    fireEvent.click(bell());
    fireEvent.click(entry('Задача просрочена'));
    expect(onNavigate).toHaveBeenCalledWith('tasks', 't-7');
    expect(screen.queryByText('Задача просрочена')).toBeNull();
    expect(badge()).toBe('9+'); // 11 unread are still above nine
    await waitFor(() => expect(posts()).toEqual(['{"id":"n-1"}']));
  });

  it('"Прочитать все" marks everything read at once and sends {}', async () => {
    render(<NotificationBell workspaceId="org-1" onNavigate={() => {}} />);
    await waitFor(() => expect(badge()).toBe('9+'));
    fireEvent.click(bell());
    fireEvent.click(screen.getByRole('button', { name: 'Прочитать все' }));
    expect(badge()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Прочитать все' })).toBeNull();
    expect(document.querySelectorAll('[data-unread="true"]')).toHaveLength(0);
    await waitFor(() => expect(posts()).toEqual(['{}']));
  });

  it('polls every 60 s; a failed poll keeps the last list, and the panel still works on it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    render(<NotificationBell workspaceId="org-1" onNavigate={() => {}} />);
    await waitFor(() => expect(badge()).toBe('9+'));
    expect(sent()).toEqual(['GET']);

    server.answer(() => ({ status: 502, body: 'Bad Gateway' }));
    act(() => vi.advanceTimersByTime(59_999));
    // A read sent now goes out the way a poll does, so a poll due by now would have gone first.
    // (testing-library's waitFor polls with setInterval, which is faked here.)
    fireEvent.click(bell());
    fireEvent.click(entry('Сводка за неделю'));
    for (let i = 0; i < 100 && sent().length < 2; i++) await pause(20);
    expect(sent()).toEqual(['GET', 'POST {"id":"n-2"}']);
    act(() => vi.advanceTimersByTime(1));
    for (let i = 0; i < 100 && sent().length < 3; i++) await pause(20);
    expect(sent()).toEqual(['GET', 'POST {"id":"n-2"}', 'GET']);
    // Once every request has its answer (the poll's a 502), the panel still shows the last list.
    await act(async () => {
      await Promise.allSettled(fetched.mock.results.map((result) => result.value as Promise<Response>));
    });
    expect(badge()).toBe('9+'); // 11 unread after reading one
    expect(screen.getByText(/Лидов: 5/)).toBeTruthy();
    fireEvent.click(entry('Старое'));
    expect(screen.getByText('Текст')).toBeTruthy();
  });

  it('an empty list says "Пока нет уведомлений"', async () => {
    server.answer(() => ({ status: 200, body: { items: [], unread: 0 } }));
    render(<NotificationBell workspaceId="org-1" onNavigate={() => {}} />);
    await waitFor(() => expect(server.requests.some((request) => request.method === 'GET')).toBe(true));
    fireEvent.click(bell());
    expect(await screen.findByText('Пока нет уведомлений')).toBeTruthy();
  });
});
