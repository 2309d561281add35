// Signing in to the real app against a real velmora-server with its demo workspaces.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeHome, sleep, startDisplay, submitLogin as signIn, waitFor } from './lib/harness.mjs';
import { DEMO_PASSWORD, OWNER, startServer } from '../server/helpers.mjs';

const OWNER_NAME = 'Анна Соколова';

let display;
let server;
before(async () => {
  [display, server] = await Promise.all([startDisplay(), startServer()]);
});
after(async () => {
  await Promise.all([display?.stop(), server?.stop()]);
});

const bodyText = (driver) => driver.executeScript('return document.body.innerText');

describe('sign-in', () => {
  let home;
  before(() => {
    home = makeHome();
  });
  after(() => home?.remove());

  test('a wrong password shows the error; the right one shows the application; a restart keeps the session', async () => {
    let app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
    try {
      const { driver } = app;
      await signIn(driver, OWNER, 'not-the-password');
      await waitFor(async () => (await bodyText(driver)).includes('Неверная почта или пароль'), {
        what: 'the sign-in error',
      });
      // The e-mail is trimmed before it is sent; the password is sent as typed.
      await signIn(driver, `  ${OWNER}  `, DEMO_PASSWORD);
      await waitFor(async () => (await driver.findElements({ css: 'input[type=password]' })).length === 0, {
        what: 'the login view to go',
      });
      await waitFor(async () => (await bodyText(driver)).includes(OWNER_NAME), { what: "the user's name in the app" });
      await sleep(500);
    } finally {
      await app.stop();
    }

    app = await launchApp({ display: display.display, home, args: ['--server-url', server.url] });
    try {
      const { driver } = app;
      await waitFor(async () => (await bodyText(driver)).includes(OWNER_NAME), {
        what: 'the application after a restart',
      });
      assert.equal((await driver.findElements({ css: 'input[type=password]' })).length, 0);
    } finally {
      await app.stop();
    }
  });
});
