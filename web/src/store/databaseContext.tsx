// The current workspace's database for the views below the provider.

import { createContext, useContext, type ReactNode } from 'react';

import type { Database } from './database';

const DatabaseContext = createContext<Database | null>(null);

export interface DatabaseProviderProps {
  database: Database;
  children: ReactNode;
}

export function DatabaseProvider({ database, children }: DatabaseProviderProps) {
  return <DatabaseContext.Provider value={database}>{children}</DatabaseContext.Provider>;
}

export function useDatabase(): Database {
  const database = useContext(DatabaseContext);
  if (!database) throw new Error('useDatabase: no DatabaseProvider above this component');
  return database;
}
