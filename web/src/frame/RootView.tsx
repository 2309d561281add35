import { useEffect } from 'react';
import { LoginView } from '../session/LoginView';
import { initializeSession } from '../session/session';
import { MainLayout } from './layout/MainLayout';
import { LoadingScreen } from './LoadingScreen';
import { useSessionReady, useSessionToken, useSessionUser } from './useSession';
import { WorkspaceDatabase } from './WorkspaceDatabase';

/**
 * Waits for the session store, then shows the login view or the application. Signing in or out,
 * an expired token and a workspace switch all arrive here as session changes.
 */
export function RootView() {
  const ready = useSessionReady();
  const token = useSessionToken();
  const user = useSessionUser();

  useEffect(() => {
    void initializeSession();
  }, []);

  if (!ready) return <LoadingScreen />;
  if (!token) return <LoginView />;
  return (
    <WorkspaceDatabase workspaceId={user?.organizationId ?? null}>
      <MainLayout />
    </WorkspaceDatabase>
  );
}
