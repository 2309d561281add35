import { useEffect, type ReactNode } from 'react';
import { DatabaseProvider } from '../store/databaseContext';
import { connectDatabase, disconnectDatabase, useWorkspaceDatabase } from '../store/registry';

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
  // Nothing shows until the workspace's file is known to be its own.
  const { database, error } = useWorkspaceDatabase(workspaceId);

  useEffect(() => {
    if (error) console.error('workspace database:', error);
  }, [error]);

  useEffect(() => {
    if (!database) return;
    connectDatabase(database).catch((failure: unknown) => console.error('connect:', failure));
    return () => {
      disconnectDatabase(database).catch((failure: unknown) => console.error('connect:', failure));
    };
  }, [database]);

  if (!database) return null;
  return <DatabaseProvider database={database}>{children}</DatabaseProvider>;
}
