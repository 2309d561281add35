// Role gates on the signed-in user's role. A user without a role (an old session, a row not yet
// synced) passes no gate: the controls it guards are simply not drawn.

const MANAGING = new Set(['OWNER', 'ADMIN', 'MANAGER']);
const ADMINISTRATORS = new Set(['OWNER', 'ADMIN']);

/** May manage pipelines, the catalog, invoices, task templates and see the team's money columns. */
export function hasManagingRights(role: string | null | undefined): boolean {
  return typeof role === 'string' && MANAGING.has(role);
}

/** May edit members. */
export function isAdministrator(role: string | null | undefined): boolean {
  return typeof role === 'string' && ADMINISTRATORS.has(role);
}
