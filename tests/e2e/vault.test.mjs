// The vault in the real app: the shell's vault facility reached through the page's bridge, the
// snapshot file it writes in the data directory, and the page's session store on top of it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, makeHome, sleep, startDisplay, waitFor } from './lib/harness.mjs';

const TOKEN_KEY = 'velmora.desktop.token';
const USER_KEY = 'velmora.desktop.user';
const OTHER_PASSPHRASE = 'another-vault-pass-0001';
const FALLBACK_LINE = '[storage] Vault недоступен, fallback на localStorage:';

let display;
before(async () => {
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

/** Starts the app on `home`, waits for the page, runs `body(app)` and stops the app. */
async function withApp(home, body, options = {}) {
  const app = await launchApp({ display: display.display, home, ...options });
  try {
    await waitFor(async () => (await app.driver.executeScript('return document.readyState')) === 'complete', {
      what: 'page load',
    });
    return await body(app);
  } finally {
    // localStorage writes can be lost when every WebKit process ends right after them.
    await sleep(400);
    await app.stop();
  }
}

/** Calls the vault facility from the page; resolves to ['ok', reply] or ['error', message]. */
function vaultCall(driver, op, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__velmoraInvoke('vault', arguments[0], JSON.stringify(arguments[1]))
       .then((v) => done(['ok', JSON.parse(v)]), (e) => done(['error', e.message]));`,
    op,
    args,
  );
}

async function pageSettings(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    Promise.all([window.__velmoraInvoke('app', 'settings', '{}'), window.__velmoraInvoke('path', 'resolve', '{"kind":"appLocalData"}')])
      .then(([s, d]) => done({ settings: JSON.parse(s), dataDir: JSON.parse(d) }), (e) => done({ error: e.message }));`);
}

const localSession = (driver) =>
  driver.executeScript(`return [localStorage.getItem('${TOKEN_KEY}'), localStorage.getItem('${USER_KEY}')]`);

describe('vault facility', () => {
  let home;
  before(() => {
    home = makeHome();
  });
  after(() => home?.remove());
  const bytes = Array.from({ length: 256 }, (_, i) => 255 - i);

  test('records saved through the bridge come back byte for byte after a restart, from a 0600 file', async () => {
    const path = join(home.appDataDir, 'velmora-vault.hold');
    await withApp(home, async ({ driver }) => {
      const { settings, dataDir } = await pageSettings(driver);
      assert.equal(dataDir, home.appDataDir);
      assert.deepEqual(await vaultCall(driver, 'initialize', { path, passphrase: settings.vaultPassphrase }), ['ok', null]);
      const loaded = await vaultCall(driver, 'loadClient', { path, client: 'e2e' });
      assert.equal(loaded[0], 'error');
      assert.match(loaded[1], /^vault\.no_client: /);
      assert.deepEqual(await vaultCall(driver, 'createClient', { path, client: 'e2e' }), ['ok', null]);
      assert.deepEqual(await vaultCall(driver, 'saveRecord', { path, client: 'e2e', key: 'k', value: bytes }), ['ok', null]);
      assert.deepEqual(await vaultCall(driver, 'saveSnapshot', { path }), ['ok', null]);
    });
    assert.ok(existsSync(path));
    assert.equal(statSync(path).mode & 0o777, 0o600);
    assert.equal(readFileSync(path).subarray(0, 8).toString('latin1'), 'VLMVAULT');
    assert.ok(!readFileSync(path).includes(Buffer.from(bytes)), 'the record is not in the file in clear');

    await withApp(home, async ({ driver }) => {
      const { settings } = await pageSettings(driver);
      assert.deepEqual(await vaultCall(driver, 'initialize', { path, passphrase: settings.vaultPassphrase }), ['ok', null]);
      assert.deepEqual(await vaultCall(driver, 'loadClient', { path, client: 'e2e' }), ['ok', null]);
      assert.deepEqual(await vaultCall(driver, 'getRecord', { path, client: 'e2e', key: 'k' }), ['ok', bytes]);
      assert.deepEqual(await vaultCall(driver, 'getRecord', { path, client: 'e2e', key: 'absent' }), ['ok', null]);
    });
  });

  test('another pass phrase and paths outside the data directory are refused', async () => {
    const path = join(home.appDataDir, 'velmora-vault.hold');
    const before = readFileSync(path);
    await withApp(home, async ({ driver }) => {
      const wrong = await vaultCall(driver, 'initialize', { path, passphrase: OTHER_PASSPHRASE });
      assert.equal(wrong[0], 'error');
      assert.match(wrong[1], /^vault\.wrong_key: /);
      for (const outside of [join(home.root, 'velmora-vault.hold'), join(home.appDataDir, '..', 'x.hold'), 'relative.hold']) {
        const refused = await vaultCall(driver, 'initialize', { path: outside, passphrase: OTHER_PASSPHRASE });
        assert.equal(refused[0], 'error', outside);
        assert.match(refused[1], /^vault\.path_refused: /, outside);
      }
    });
    assert.deepEqual(readFileSync(path), before);
  });
});

// These need the root view, which calls initializeSession when the page starts.
describe('session store', () => {
  test('a session found in local storage moves into the vault file and survives a restart there', async () => {
    const home = makeHome();
    const path = join(home.appDataDir, 'velmora-vault.hold');
    const user = { id: 'u-1', email: 'anna@example.ru', name: 'Анна', organizationId: 'org-1', organizationName: 'Ромашка', role: 'owner' };
    try {
      await withApp(home, async ({ driver }) => {
        await driver.executeScript(
          `localStorage.setItem('${TOKEN_KEY}', 'tok-e2e'); localStorage.setItem('${USER_KEY}', arguments[0]);`,
          JSON.stringify(user),
        );
      });
      await withApp(home, async ({ driver }) => {
        await waitFor(async () => (await localSession(driver)).every((v) => v === null), {
          what: 'the local-storage session to move into the vault',
        });
        assert.ok(existsSync(path), 'the vault file was written');
      });
      await withApp(home, async ({ driver }) => {
        assert.deepEqual(await localSession(driver), [null, null]);
        const { settings } = await pageSettings(driver);
        await vaultCall(driver, 'initialize', { path, passphrase: settings.vaultPassphrase });
        await vaultCall(driver, 'loadClient', { path, client: 'velmora' });
        const token = await vaultCall(driver, 'getRecord', { path, client: 'velmora', key: TOKEN_KEY });
        const stored = await vaultCall(driver, 'getRecord', { path, client: 'velmora', key: USER_KEY });
        assert.equal(token[0], 'ok', token[1]);
        assert.equal(Buffer.from(token[1]).toString('utf8'), 'tok-e2e');
        assert.deepEqual(JSON.parse(Buffer.from(stored[1]).toString('utf8')), user);
      });
    } finally {
      home.remove();
    }
  });

  test('a vault file made with another pass phrase makes the page fall back to local storage, with the console line', async () => {
    const home = makeHome();
    const path = join(home.appDataDir, 'velmora-vault.hold');
    try {
      // A build with another pass phrase leaves its vault file behind.
      await withApp(
        home,
        async ({ driver }) => {
          const { settings } = await pageSettings(driver);
          assert.equal(settings.vaultPassphrase, OTHER_PASSPHRASE);
          assert.deepEqual(await vaultCall(driver, 'initialize', { path, passphrase: OTHER_PASSPHRASE }), ['ok', null]);
          assert.deepEqual(await vaultCall(driver, 'saveSnapshot', { path }), ['ok', null]);
          await driver.executeScript(`localStorage.setItem('${TOKEN_KEY}', 'tok-ls'); localStorage.setItem('${USER_KEY}', '{"id":"u-1"}');`);
        },
        { env: { VELMORA_VAULT_PASSPHRASE: OTHER_PASSPHRASE } },
      );
      const foreign = readFileSync(path);
      await withApp(home, async ({ driver, logs }) => {
        await waitFor(() => logs.join('').includes(FALLBACK_LINE), { what: 'the fallback console line' });
        const line = logs.join('').split('\n').find((l) => l.includes(FALLBACK_LINE));
        assert.match(line, /vault\.wrong_key/);
        // The session stays in local storage, and the page is still there and answering.
        assert.deepEqual(await localSession(driver), ['tok-ls', '{"id":"u-1"}']);
        assert.equal(await driver.executeScript('return document.readyState'), 'complete');
      });
      assert.deepEqual(readFileSync(path), foreign, 'the foreign vault file is left as it was');
    } finally {
      home.remove();
    }
  });
});
