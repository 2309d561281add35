// The real velmora-crm on the benchmark workspace: signed in to a velmora-server that serves it
// (startBenchServer in server.mjs) and synced to the last row, for the benches that time the
// window with 100,000 rows in its local file.
import { readFileSync } from 'node:fs';
import { pageDb, submitLogin, waitFor } from '../../tests/e2e/lib/harness.mjs';

/** The app's workspace file, as the page's db facility names it. */
export const APP_DB = 'velmora-crm.db';
const TABLES = JSON.parse(readFileSync(new URL('../../schema/tables.json', import.meta.url), 'utf8')).tables.map((t) => t.name);

/** How many rows the app's local file holds, all synced tables together. */
export async function localRows(driver) {
  const sql = TABLES.map((t) => `(SELECT count(*) FROM "${t}")`).join(' + ');
  return (await pageDb(driver, 'getAll', { db: APP_DB, sql: `SELECT ${sql}`, params: [] })).rows[0][0];
}

/**
 * Signs the app of `driver` in as the workspace's owner and waits for the main layout and for the
 * first sync of every row the server holds. Resolves with the rows in the local file.
 */
export async function signInAndSync(driver, server) {
  await submitLogin(driver, server.owner.email, server.owner.password);
  await waitFor(async () => (await driver.findElements({ css: '[data-slot=sidebar]' })).length === 1, { what: 'the main layout', timeout: 60000 });
  let rows = 0;
  await waitFor(async () => (await pageDb(driver, 'status', { db: APP_DB })).hasSynced && (rows = await localRows(driver)) >= server.rows, {
    what: `the first sync of ${server.rows} rows`,
    timeout: 600000,
    interval: 500,
  });
  return rows;
}
