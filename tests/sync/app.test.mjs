// The whole chain in a real window: the app signs in to velmora-server, its root view connects the
// workspace database, the shell's native sync client asks the page's connector for credentials
// and uploads, and rows flow both ways. The page's database is read through the bridge, as the
// views read it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { launchApp, makeHome, startDisplay, submitLogin, waitFor } from '../e2e/lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, login, startServer, write } from '../server/helpers.mjs';

const DB = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file

let display;
let server;
let home;
let app;
before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
});
after(async () => {
  await app?.stop();
  home?.remove();
  await Promise.all([display?.stop(), server?.stop()]);
});

// One db operation through the page's bridge; its answer parsed.
const invoke = async (op, args) =>
  JSON.parse(
    await app.driver.executeScript(
      'return window.__velmoraInvoke("db", arguments[0], arguments[1])',
      op,
      JSON.stringify({ db: DB, ...args }),
    ),
  );
const rows = async (sql, params = []) => (await invoke('getAll', { sql, params })).rows;

test('signed in, the app syncs the workspace natively and both directions flow', async () => {
  const { driver } = app;
  await submitLogin(driver, OWNER, DEMO_PASSWORD);

  const status = await waitFor(
    async () => {
      const s = await invoke('status', {});
      return s.hasSynced && s.connected ? s : null;
    },
    { what: 'the native first sync', timeout: 30000 },
  );
  assert.equal(status.dataFlowStatus.downloadError, null);
  const owner = await login(server, OWNER);
  const organizationId = owner.user.organizationId;
  const serverDeals = server.sql(
    `SELECT count(*) AS n FROM record WHERE tbl = 'Deal' AND organization_id = '${organizationId}' AND data IS NOT NULL`,
  )[0].n;
  assert.equal((await rows('SELECT count(*) FROM "Deal"'))[0][0], serverDeals);

  // Another member's change arrives live.
  const marker = randomUUID();
  const other = await login(server, 'dmitry@kedr.example');
  assert.equal((await write(server, other.token, [{ op: 'PUT', table: 'Company', id: marker, data: { name: 'Из другого окна' } }])).status, 200);
  await waitFor(async () => (await rows('SELECT name FROM "Company" WHERE id = ?', [marker]))[0]?.[0] === 'Из другого окна', {
    what: 'the live change in the app',
  });

  // A write made in the page is uploaded by the page's connector when the native side asks.
  const mine = randomUUID();
  await invoke('execute', { sql: 'INSERT INTO "Company" (id, name) VALUES (?, ?)', params: [mine, 'Из приложения'] });
  await waitFor(() => server.sql(`SELECT count(*) AS n FROM record WHERE id = '${mine}' AND data IS NOT NULL`)[0].n === 1, {
    what: 'the upload from the app',
  });
  await waitFor(async () => (await invoke('getUploadQueueStats', {})).count === 0, { what: 'the queue to drain' });
});
