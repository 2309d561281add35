// End-to-end harness: a private X display with a window manager, WebKitWebDriver, and the real
// velmora-crm binary started by the driver with --automation. Every app gets private XDG
// directories, so nothing of the user's desktop or an earlier run leaks in.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const buildDir = resolve(process.env.VELMORA_BUILD_DIR ?? new URL('../../../build', import.meta.url).pathname);
export const binDir = join(buildDir, 'bin');
export const artifactsDir = resolve(new URL('../../artifacts', import.meta.url).pathname);

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(check, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}
export { waitFor, sleep };

/** Starts Xvfb (display chosen by the server itself) and openbox; returns {display, stop}. */
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await new Promise((done, fail) => {
    let text = '';
    xvfb.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(text.trim());
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
  const display = `:${number}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(300);
  return {
    display,
    async stop() {
      wm.kill();
      xvfb.kill();
      await sleep(100);
    },
  };
}

/**
 * Private home for one app run: XDG data and config directories, and a stand-in for the system's
 * URL handler that appends every address it is given to `opened.log`.
 */
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const data = join(root, 'data');
  const config = join(root, 'config');
  const apps = join(data, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(config, { recursive: true });
  const log = join(root, 'opened.log');
  const recorder = join(root, 'record-url');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(recorder, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel', 'file', 'javascript', 'smb'];
  writeFileSync(
    join(apps, 'velmora-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nNoDisplay=true\n` +
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s}`).join(';')};\n`,
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=velmora-test-recorder.desktop`).join('\n')}\n`,
  );
  return {
    root,
    data,
    config,
    appDataDir: join(data, 'ru.velmora.crm-desktop'),
    opened() {
      return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    },
    remove() {
      // WebKit processes may still be writing their caches as the app goes: try again a few times.
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/**
 * Starts WebKitWebDriver and a session that launches the binary. Returns {driver, stop, logs}.
 * `args` are extra command-line flags for velmora-crm; `env` extra environment.
 */
export async function launchApp({ display, home, binary = join(binDir, 'velmora-crm'), args = [], env = {} }) {
  const port = await freePort();
  const logs = [];
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      DISPLAY: display,
      HOME: home.root,
      XDG_DATA_HOME: home.data,
      XDG_CONFIG_HOME: home.config,
      XDG_CACHE_HOME: join(home.root, 'cache'),
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driverProcess.stdout.on('data', (chunk) => logs.push(String(chunk)));
  driverProcess.stderr.on('data', (chunk) => logs.push(String(chunk)));
  await waitFor(
    async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok,
    { what: 'WebKitWebDriver', timeout: 10000 },
  );
  const capabilities = {
    'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    pageLoadStrategy: 'normal',
  };
  // Builder insists on a known browser name; a session on our own binary is made directly.
  const driver = await WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), capabilities);
  await driver.manage().setTimeouts({ pageLoad: 10000, script: 10000 });
  return {
    driver,
    logs,
    async stop() {
      try {
        await driver.quit();
      } catch {
        /* the app may already be gone */
      }
      driverProcess.kill();
      await sleep(100);
    },
  };
}

/**
 * Saves a PNG screenshot of the whole X display under tests/artifacts/. Taken from the X server
 * (ImageMagick's import) rather than through WebDriver: WebKitGTK's automation screenshot waits
 * for a compositing update that never comes when hardware acceleration is off, as it is here.
 */
export async function saveScreenshot(display, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await new Promise((done, fail) => {
    const child = spawn('import', ['-display', display, '-window', 'root', path], { stdio: 'ignore' });
    child.once('exit', (code) => (code === 0 ? done() : fail(new Error(`import exited with ${code}`))));
    child.once('error', fail);
  });
  return path;
}

/** Resolves after two animation frames, so layout and paint have caught up. */
export const twoFrames = 'return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));';

/** Fills the login view with an e-mail and a password and submits it. */
export async function submitLogin(driver, email, password) {
  const emailInput = await waitFor(() => driver.findElement({ css: 'input[type=email]' }), { what: 'the login view' });
  await emailInput.clear();
  await emailInput.sendKeys(email);
  const passwordInput = await driver.findElement({ css: 'input[type=password]' });
  await passwordInput.clear();
  await passwordInput.sendKeys(password);
  await driver.findElement({ css: 'button[type=submit]' }).click();
}

/** Runs an operation of the page's db facility through the bridge: its parsed answer, or throws its error. */
export async function pageDb(driver, op, args) {
  const [ok, value] = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__velmoraInvoke('db', arguments[0], JSON.stringify(arguments[1]))
       .then((v) => done([true, JSON.parse(v)]), (e) => done([false, e.message]));`,
    op,
    args,
  );
  if (!ok) throw new Error(value);
  return value;
}

/** Rows of a statement on one of the page's database files, as objects. */
export async function pageRows(driver, file, sql, params = []) {
  const { columns, rows } = await pageDb(driver, 'getAll', { db: file, sql, params });
  return rows.map((row) => Object.fromEntries(columns.map((column, i) => [column, row[i]])));
}
