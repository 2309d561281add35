// Workspaces and the session in the real app against a real velmora-server with its demo: each
// workspace keeps its own database file and switching back reuses it; a session the server no
// longer knows sends the app back to the login view without touching the local data.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, makeHome, pageRows, startDisplay, submitLogin, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../server/helpers.mjs';

const FIRST_FILE = 'velmora-crm.db'; // the first workspace opened on a device keeps the default file

let display;
let server;
let home;
let app;
let driver;

before(async () => {
  // A short-lived sync token with frequent expiry notices, so the app asks the token endpoint
  // again within seconds; every opened sync stream is logged with its starting position.
  [display, server] = await Promise.all([
    startDisplay(),
    startServer({ args: ['--log-requests', '--sync-token-ttl', '45', '--keepalive', '2'] }),
  ]);
  home = makeHome();
  app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
  driver = app.driver;
});
after(async () => {
  await app?.stop();
  await Promise.all([display?.stop(), server?.stop()]);
  home?.remove();
});

const script = (body, ...args) => driver.executeScript(body, ...args);
const section = () => script('return document.querySelector("[data-slot=content]")?.dataset.section ?? null');
const fileMap = async () => JSON.parse((await script('return localStorage.getItem("velmora.dbfiles")')) ?? '{}');
const loginViewShown = async () => (await driver.findElements({ css: 'input[type=password]' })).length > 0;

const localDeals = async (file) => (await pageRows(driver, file, 'SELECT COUNT(*) AS n FROM "Deal"'))[0].n;
const serverDeals = (workspaceId) =>
  server.sql(`SELECT COUNT(*) AS n FROM record WHERE tbl = 'Deal' AND organization_id = '${workspaceId}'`)[0].n;

/** The sync streams the server opened so far, in order, from its log. */
function streamsOpened() {
  return [...server.stderr().matchAll(/stream opened: user (\S+), bucket (\S+), after (\d+)/g)].map((m) => ({
    user: m[1],
    bucket: m[2],
    after: Number(m[3]),
  }));
}

async function signIn() {
  await submitLogin(driver, OWNER, DEMO_PASSWORD);
  await waitFor(async () => (await section()) !== null, { what: 'the main layout', timeout: 20000 });
}

/** Picks the workspace whose name is `name` in the sidebar's switcher. */
async function chooseWorkspace(name) {
  const trigger = await waitFor(() => driver.findElement({ css: '[data-slot=workspace-switcher]' }), {
    what: 'the workspace switcher',
  });
  await trigger.click();
  const option = await waitFor(
    async () => {
      // By the text in the option, not WebDriver's visible text: the kit cuts long labels with an
      // ellipsis, and the visible-text rules count such a label as hidden.
      for (const candidate of await driver.findElements({ css: '[role=option]' }))
        if ((await candidate.getAttribute('textContent')).trim() === name) return candidate;
      return null;
    },
    { what: `the option "${name}"` },
  );
  await option.click();
}

const workspaceName = (id) => server.sql(`SELECT name FROM organization WHERE id = '${id}'`)[0].name;

describe('workspaces and the session', () => {
  let first; // workspace id opened at sign-in
  let second;

  before(async () => {
    await signIn();
    const map = await fileMap();
    assert.deepEqual(Object.values(map), [FIRST_FILE]);
    [first] = Object.keys(map);
    await waitFor(async () => (await localDeals(FIRST_FILE)) === serverDeals(first), {
      what: 'the first download',
      timeout: 30000,
    });
  });

  test('switching workspace opens the other database file; switching back reuses the first without a new download', async () => {
    const firstStreams = streamsOpened();
    assert.equal(firstStreams.length >= 1, true, 'the first workspace streamed');
    const firstUser = firstStreams[0].user;
    assert.equal(firstStreams[0].after, 0, 'the first stream starts from nothing');
    const firstDeals = await localDeals(FIRST_FILE);

    const owned = server.sql(
      `SELECT m.organization_id AS id FROM member m JOIN account a ON a.id = m.account_id WHERE a.email = '${OWNER}' AND m.organization_id <> '${first}'`,
    );
    assert.ok(owned.length >= 1, 'the demo owner belongs to a second workspace');
    const other = owned[0].id;
    await chooseWorkspace(workspaceName(other));

    // The second workspace gets a file of its own, named after its id, filled from its own bucket.
    const secondFile = await waitFor(async () => (await fileMap())[other], { what: 'the second file in the map' });
    assert.equal(secondFile, `velmora-crm-${other}.db`);
    second = other;
    await waitFor(async () => (await localDeals(secondFile)) === serverDeals(second), {
      what: 'the second download',
      timeout: 30000,
    });
    assert.notEqual(serverDeals(first), serverDeals(second), 'the demo workspaces differ, so the files show which is which');
    assert.ok(existsSync(join(home.appDataDir, secondFile)), 'the file is in the app data directory');
    assert.equal(await localDeals(FIRST_FILE), firstDeals, 'the first file is untouched');

    const beforeBack = streamsOpened().length;
    await chooseWorkspace(workspaceName(first));
    await waitFor(async () => (await script('return document.body.innerText')).includes(`Пространство: ${workspaceName(first)}`), {
      what: 'the switch back',
    });
    assert.equal((await fileMap())[first], FIRST_FILE, 'the first workspace keeps its file');
    assert.equal(await localDeals(FIRST_FILE), firstDeals, 'its rows are there at once');
    // The first workspace connects again: its new stream resumes after the ops it holds.
    await waitFor(() => streamsOpened().slice(beforeBack).some((s) => s.user === firstUser), {
      what: 'a stream of the first workspace again',
      timeout: 30000,
    });
    const later = streamsOpened().slice(beforeBack).filter((s) => s.user === firstUser);
    for (const s of later) assert.ok(s.after > 0, `a later stream of the first workspace resumes: ${JSON.stringify(s)}`);
    const fresh = streamsOpened().filter((s) => s.user === firstUser && s.after === 0);
    assert.equal(fresh.length, 1, 'the first workspace was downloaded once');
  });

  test('when the token endpoint answers 401 the login view returns and the local data stays', async () => {
    const file = (await fileMap())[first];
    const dealsBefore = await localDeals(file);
    assert.ok(dealsBefore > 0);
    // The server forgets every session: the next token request (due within seconds, the token being
    // short-lived) is answered 401.
    execFileSync('sqlite3', [server.db, 'DELETE FROM session']);
    await waitFor(loginViewShown, { what: 'the login view after the 401', timeout: 45000 });
    assert.match(server.stderr(), /GET \/api\/powersync\/token 401/);

    assert.equal(await localDeals(file), dealsBefore, 'the local rows stay');
    assert.equal(await localDeals(`velmora-crm-${second}.db`), serverDeals(second), "the other workspace's rows stay");
    assert.deepEqual(Object.keys(await fileMap()).sort(), [first, second].sort(), 'the file map stays');

    // Signing in again finds the rows already there.
    await signIn();
    assert.equal(await localDeals(file), dealsBefore);
  });
});
