// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestServer, type TestServer } from '../../lib/testServer';
import { getUser, setSession, type SessionUser } from '../../session/session';
import { toast, TooltipProvider } from '../../ui';
import { currentWorkspaceName, WorkspaceSwitcher } from './WorkspaceSwitcher';

// jsdom lacks these; the kit's drop-down list calls them while it opens.
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.scrollIntoView ??= () => {};

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

const anna: SessionUser = { id: 'u-a', email: 'anna@kedr.example', name: 'Анна', organizationId: 'org-a', organizationName: 'Студия', role: 'OWNER' };
const two = [
  { userId: 'u-a', organizationName: 'Студия' },
  { userId: 'u-b', organizationName: 'Маркетинг' },
];

beforeEach(() => {
  server.requests.length = 0;
  setSession('token-a', anna);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const renderSwitcher = () =>
  render(
    <TooltipProvider>
      <WorkspaceSwitcher />
    </TooltipProvider>,
  );

describe('workspace switcher', () => {
  it.each<[string, Partial<SessionUser>, { userId: string; organizationName: string }[], string]>([
    ['the session\'s name first', {}, two, 'Студия'],
    ['else the list entry of this user', { organizationName: '' }, two, 'Студия'],
    ['else a plain word', { organizationName: '' }, [], 'Пространство'],
  ])('the current name: %s', (_case, fields, entries, name) => {
    expect(currentWorkspaceName({ ...anna, ...fields }, entries)).toBe(name);
  });

  it('an account in one workspace sees its name as plain text, without a drop-down', async () => {
    server.answer(() => ({ status: 200, body: { workspaces: [two[0]] } }));
    renderSwitcher();
    await waitFor(() => expect(server.requests).toHaveLength(1));
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.getByText('Студия')).toBeTruthy();
  });

  it('with two workspaces: choosing the open one sends nothing, choosing the other switches and says so', async () => {
    const success = vi.spyOn(toast, 'success');
    server.answer((request) =>
      request.path === '/api/desktop/switch'
        ? { status: 200, body: { ok: true, token: 'token-b', user: { ...anna, id: 'u-b', organizationId: 'org-b', organizationName: 'Маркетинг' } } }
        : { status: 200, body: { workspaces: two } },
    );
    renderSwitcher();
    const list = await screen.findByRole('combobox', { name: 'Пространство' });
    expect(list.textContent).toBe('Студия');

    const choose = async (name: string) => {
      fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
      fireEvent.click(await screen.findByRole('option', { name }));
    };
    // The page's requests in the order it makes them: choosing the open workspace would send one
    // before the switch that follows.
    const fetched = vi.spyOn(globalThis, 'fetch');
    await choose('Студия');
    await choose('Маркетинг');
    await waitFor(() => expect(success).toHaveBeenCalledWith('Пространство: Маркетинг'));
    expect(JSON.parse(server.requests.find((request) => request.path === '/api/desktop/switch')?.body ?? '{}')).toEqual({ userId: 'u-b' });
    expect(getUser()?.organizationId).toBe('org-b');
    // The new workspace lists the workspaces again.
    await waitFor(() => expect(server.requests.filter((request) => request.path === '/api/desktop/workspaces')).toHaveLength(2));
    expect(fetched.mock.calls.map(([url]) => new URL(String(url)).pathname)).toEqual(['/api/desktop/switch', '/api/desktop/workspaces']);
  });

  it('a refused switch shows the failure and enables the list again', async () => {
    const error = vi.spyOn(toast, 'error');
    server.answer((request) =>
      request.path === '/api/desktop/switch' ? { status: 403, body: { ok: false, error: 'Not linked' } } : { status: 200, body: { workspaces: two } },
    );
    renderSwitcher();
    await screen.findByRole('combobox');
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    fireEvent.click(await screen.findByRole('option', { name: 'Маркетинг' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Нет доступа к этому пространству'));
    await waitFor(() => expect((screen.getByRole('combobox') as HTMLButtonElement).disabled).toBe(false));
    expect(getUser()?.organizationId).toBe('org-a');
  });
});
