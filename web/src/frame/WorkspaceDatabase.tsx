import { useEffect, useMemo, type ReactNode } from 'react';
import { DatabaseProvider } from '../store/databaseContext';
import { connectDatabase, databaseFor, disconnectDatabase } from '../store/registry';

export interface WorkspaceDatabaseProps {
  /** The session user's workspace; none opens the default file. */
  workspaceId: string | null;
  children: ReactNode;
}

/**
 * Provides the workspace's database to every view below and keeps it connected to sync while
 * shown. A workspace switch disconnects the previous database and connects the new one; the
 * children stay mounted. Sign-out unmounts this and disconnects; no file is ever deleted.
 */
export function WorkspaceDatabase({ workspaceId, children }: WorkspaceDatabaseProps) {
  const database = useMemo(() => databaseFor(workspaceId), [workspaceId]);

  useEffect(() => {
    connectDatabase(database).catch((error: unknown) => console.error('connect:', error));
    return () => {
      disconnectDatabase(database).catch((error: unknown) => console.error('connect:', error));
    };
  }, [database]);

  return <DatabaseProvider database={database}>{children}</DatabaseProvider>;
}
