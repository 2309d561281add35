// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { clearSession, setSession, type SessionUser } from '../session/session';
import type { SyncBinding } from '../store/database';
import { databaseFor, setRegistryTransport } from '../store/registry';
import { TooltipProvider } from '../ui';
import { RootView } from './RootView';

const anna = (organizationId: string): SessionUser => ({
  id: `u-${organizationId}`,
  email: 'anna@velmora.test',
  name: 'Анна',
  organizationId,
  organizationName: organizationId === 'org-a' ? 'Альфа' : 'Бета',
  role: 'OWNER',
});

// The sync client attaches itself to databases in its own module; a recording binding stands in
// for it, so that the order of connects and disconnects can be read.
const log: string[] = [];
function recordSync(workspaceId: string) {
  const binding: SyncBinding = {
    connect: async () => void log.push(`connect ${workspaceId}`),
    disconnect: async () => void log.push(`disconnect ${workspaceId}`),
    disconnectAndClear: async () => void log.push(`clear ${workspaceId}`),
    currentStatus: { connected: false, hasSynced: false, dataFlowStatus: { uploading: false } },
    onStatusChange: () => () => {},
  };
  databaseFor(workspaceId).attachSync(binding);
}

function renderRoot() {
  return render(
    <TooltipProvider>
      <RootView />
    </TooltipProvider>,
  );
}

// The workspace's file is checked in the real store (store-host) before the layout shows.
let host: HostTransport;
beforeAll(() => {
  host = startStoreHost();
  setRegistryTransport(host);
});
afterAll(async () => {
  setRegistryTransport(undefined);
  await host.close();
});

afterEach(() => {
  cleanup();
  log.length = 0;
});

describe('root view', () => {
  it('a fresh start shows "Загрузка…" until the session store is ready, then the login view', async () => {
    // Outside the shell the store is ready as soon as it is asked, so read the first frame from
    // a layout effect, which runs before the root view's request to initialise.
    const frames: string[] = [];
    function FirstFrame() {
      useLayoutEffect(() => void frames.push(document.body.textContent ?? ''), []);
      return null;
    }
    render(
      <TooltipProvider>
        <RootView />
        <FirstFrame />
      </TooltipProvider>,
    );
    expect(frames).toEqual(['Загрузка…']);
    expect(await screen.findByRole('button', { name: 'Войти' })).toBeTruthy();
    expect(screen.queryByText('Загрузка…')).toBeNull();
  });

  it('moves between the login view and the application as the session changes, connecting the workspace database', async () => {
    recordSync('org-a');
    renderRoot();
    await screen.findByRole('button', { name: 'Войти' });

    act(() => setSession('token-a', anna('org-a')));
    await vi.waitFor(() => expect(document.querySelector('[data-slot="main-layout"]')).not.toBeNull());
    await vi.waitFor(() => expect(log).toEqual(['connect org-a']));

    // Sign-out, or a 401 from the token endpoint: the login view, and the database disconnected.
    act(() => clearSession());
    expect(screen.getByRole('button', { name: 'Войти' })).toBeTruthy();
    await vi.waitFor(() => expect(log).toEqual(['connect org-a', 'disconnect org-a']));
  });

  it('a workspace switch keeps the layout and swaps the database underneath, and back reuses the first', async () => {
    recordSync('org-a');
    recordSync('org-b');
    act(() => setSession('token-a', anna('org-a')));
    renderRoot();
    const layout = await screen.findByText('Альфа').then(() => document.querySelector('[data-slot="main-layout"]'));
    expect(layout).not.toBeNull();

    act(() => setSession('token-b', anna('org-b')));
    expect(await screen.findByText('Бета')).toBeTruthy();
    expect(document.querySelector('[data-slot="main-layout"]')).toBe(layout);
    await vi.waitFor(() => expect(log).toContain('connect org-b'));

    act(() => setSession('token-a2', anna('org-a')));
    await vi.waitFor(() =>
      expect(log).toEqual(['connect org-a', 'disconnect org-a', 'connect org-b', 'disconnect org-b', 'connect org-a']),
    );
    act(() => clearSession());
  });

  it('a connect that fails is logged as "connect:" and not shown', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    act(() => setSession('token-c', anna('org-without-sync')));
    renderRoot();
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledWith('connect:', expect.any(Error)));
    await vi.waitFor(() => expect(document.querySelector('[data-slot="main-layout"]')).not.toBeNull());
    consoleError.mockRestore();
    act(() => clearSession());
  });
});
