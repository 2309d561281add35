// The names of the local database files: the default one, and the shape of every name the
// registry gives out. A stored name of any other shape (an edited or damaged preference) is never
// handed to the database layer, which would take it as a path.

export const DEFAULT_DATABASE_FILE = 'velmora-crm.db';

const FILE_NAME_PATTERN = /^velmora-crm(-[A-Za-z0-9-]{0,40}(-[0-9]+)?)?\.db$/;

export function isDatabaseFileName(name: unknown): name is string {
  return typeof name === 'string' && FILE_NAME_PATTERN.test(name);
}
