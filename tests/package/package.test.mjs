// The Debian packages as a user gets them: CPack builds them from the existing build directory,
// they are inspected with dpkg-deb and the desktop validators, unpacked into a scratch root, and
// the binaries run from there: velmora-server over HTTPS with a test CA's certificate, and the
// app in a window under Xvfb, trusting that CA through a private trust store and syncing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, launchApp, makeHome, pageRows, startDisplay, submitLogin, waitFor } from '../e2e/lib/harness.mjs';
import { PROJECT_VERSION } from '../version.mjs';

const IDENTIFIER = 'ru.velmora.crm-desktop';
const DESCRIPTION = 'Velmora CRM — десктоп (offline-first)';
const OWNER = 'anna@kedr.example';
const DEMO_PASSWORD = 'velmora-demo';

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: 'utf8', ...options });
const has = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;

let work; // scratch directory of this file
let root; // both packages unpacked here
const debs = {}; // package name → .deb path

before(
  () => {
    work = mkdtempSync(join(tmpdir(), 'velmora-package-'));
    // gzip instead of the release's xz: the same contents, a fraction of the time.
    run('cpack', ['--config', join(buildDir, 'CPackConfig.cmake'), '-B', join(work, 'out'), '-D',
      'CPACK_DEBIAN_COMPRESSION_TYPE=gzip'], { cwd: buildDir, stdio: ['ignore', 'pipe', 'pipe'] });
    for (const file of readdirSync(join(work, 'out')).filter((f) => f.endsWith('.deb'))) {
      debs[run('dpkg-deb', ['-f', join(work, 'out', file), 'Package']).trim()] = join(work, 'out', file);
    }
    root = join(work, 'root');
    for (const deb of Object.values(debs)) run('dpkg-deb', ['-x', deb, root]);
  },
  { timeout: 170000 },
);
after(() => {
  if (work) rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
});

const field = (name, key) => run('dpkg-deb', ['-f', debs[name], key]).trim();
/** Path → "mode owner" of every entry of a package, from `dpkg-deb -c`. */
function contents(name) {
  const entries = new Map();
  for (const line of run('dpkg-deb', ['-c', debs[name]]).trim().split('\n')) {
    const [mode, owner, , , , ...rest] = line.split(/\s+/);
    entries.set(rest.join(' ').replace(/^\./, '').split(' -> ')[0], `${mode} ${owner}`);
  }
  return entries;
}
/** `Depends` as a list of package names (alternatives and versions dropped). */
const depends = (name) => field(name, 'Depends').split(',').map((d) => d.trim().split(/[\s|(]/)[0]);

describe('the packages', () => {
  test('carry their names, version, descriptions and the libraries the binaries link', () => {
    assert.deepEqual(Object.keys(debs).sort(), ['velmora-crm-desktop', 'velmora-server']);
    for (const name of Object.keys(debs)) assert.equal(field(name, 'Version'), PROJECT_VERSION, name);
    assert.equal(field('velmora-crm-desktop', 'Description').split('\n')[0], DESCRIPTION);
    assert.match(field('velmora-server', 'Description').split('\n')[1], /\S/, 'an extended description');

    // What dpkg-shlibdeps found from the ELF files, plus the GIO module loaded at run time.
    const app = depends('velmora-crm-desktop');
    for (const library of ['libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsoup-3.0-0', 'libsqlite3-0', 'libsodium23',
      'libargon2-1', 'libbrotli1', 'libc6', 'glib-networking'])
      assert.ok(app.includes(library), `velmora-crm-desktop depends on ${library}: ${app}`);
    assert.equal(field('velmora-crm-desktop', 'Recommends'), 'fonts-noto-color-emoji', 'the emoji of the interface');
    const server = depends('velmora-server');
    for (const library of ['libsoup-3.0-0', 'libsqlite3-0', 'libsodium23', 'libargon2-1', 'libglib2.0-0', 'adduser',
      'glib-networking'])
      assert.ok(server.includes(library), `velmora-server depends on ${library}: ${server}`);
    assert.ok(!server.includes('libgtk-3-0') && !server.includes('libwebkit2gtk-4.1-0'), 'the server needs no GUI');
  });

  test('install their files where a Debian system looks for them, owned by root', () => {
    const app = contents('velmora-crm-desktop');
    const expected = [
      ['/usr/bin/velmora-crm', '-rwxr-xr-x'],
      [`/usr/share/applications/${IDENTIFIER}.desktop`, '-rw-r--r--'],
      [`/usr/share/metainfo/${IDENTIFIER}.metainfo.xml`, '-rw-r--r--'],
      ...['32x32', '128x128', '128x128@2', '256x256'].map((size) => [
        `/usr/share/icons/hicolor/${size}/apps/${IDENTIFIER}.png`, '-rw-r--r--']),
    ];
    for (const [path, mode] of expected) assert.equal(app.get(path), `${mode} root/root`, path);

    const server = contents('velmora-server');
    for (const [path, mode] of [
      ['/usr/bin/velmora-server', '-rwxr-xr-x'],
      ['/lib/systemd/system/velmora-server.service', '-rw-r--r--'],
      ['/etc/velmora-server/velmora-server.conf', '-rw-r--r--'],
      ['/usr/lib/sysusers.d/velmora-server.conf', '-rw-r--r--'],
    ])
      assert.equal(server.get(path), `${mode} root/root`, path);
    // Binaries are stripped: the build's debug information stays out of the packages.
    assert.doesNotMatch(run('file', ['-L', join(root, 'usr/bin/velmora-crm')]), /with debug_info|not stripped/);
  });

  test('the desktop entry and the AppStream metainfo validate and name the same application', () => {
    const desktop = join(root, `usr/share/applications/${IDENTIFIER}.desktop`);
    const metainfo = join(root, `usr/share/metainfo/${IDENTIFIER}.metainfo.xml`);
    run('desktop-file-validate', [desktop]);
    run('appstreamcli', ['validate', '--no-net', metainfo]);

    const entry = readFileSync(desktop, 'utf8');
    const key = (k) => entry.match(new RegExp(`^${k}=(.*)$`, 'm'))?.[1];
    assert.equal(key('Name'), 'Velmora CRM');
    assert.match(key('Comment'), /[а-яё]/i, 'a Russian comment');
    assert.match(key('GenericName'), /[а-яё]/i, 'a Russian generic name');
    assert.equal(key('Icon'), IDENTIFIER);
    assert.equal(key('StartupWMClass'), IDENTIFIER);
    assert.ok(existsSync(join(root, 'usr/bin', key('Exec').split(' ')[0])), 'Exec names the packaged binary');

    const xml = readFileSync(metainfo, 'utf8');
    assert.match(xml, new RegExp(`<id>${IDENTIFIER.replaceAll('.', '\\.')}</id>`));
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${IDENTIFIER}\\.desktop</launchable>`));
    assert.match(xml.match(/<description>([\s\S]*)<\/description>/)[1], /[а-яё]{4}/i, 'a Russian description');
    const images = [...xml.matchAll(/<image>(https:\/\/[^<]+\.png)<\/image>/g)];
    assert.ok(images.length >= 2, 'screenshots with https addresses');
    assert.match(xml, /<release version="0\.5\.7" date="\d{4}-\d{2}-\d{2}"\/>/);
  });

  test('velmora-server: control scripts, a conffile, and a hardened unit that verifies', (t) => {
    assert.equal(run('dpkg-deb', ['-I', debs['velmora-server'], 'conffiles']).trim(), '/etc/velmora-server/velmora-server.conf');
    const info = run('dpkg-deb', ['-I', debs['velmora-server']]);
    for (const script of ['postinst', 'prerm', 'postrm']) assert.match(info, new RegExp(`\\d+ bytes,\\s+\\d+ lines\\s+\\*\\s+${script}`));
    for (const script of ['postinst', 'prerm', 'postrm']) {
      const control = join(work, `control-${script}`);
      run('sh', ['-c', `dpkg-deb --ctrl-tarfile '${debs['velmora-server']}' | tar -xO ./${script} > '${control}'`]);
      run('sh', ['-n', control]); // parses as a shell script
    }

    const unitFile = join(root, 'lib/systemd/system/velmora-server.service');
    const unit = readFileSync(unitFile, 'utf8');
    const setting = (k) => [...unit.matchAll(new RegExp(`^${k}=(.*)$`, 'gm'))].map((m) => m[1]);
    assert.deepEqual(setting('User'), ['velmora-server']);
    assert.deepEqual(setting('StateDirectory'), ['velmora-server']);
    assert.deepEqual(setting('EnvironmentFile'), ['/etc/velmora-server/velmora-server.conf']);
    assert.match(setting('ExecStart')[0], /^\/usr\/bin\/velmora-server /);
    for (const [k, v] of [['ProtectSystem', 'strict'], ['NoNewPrivileges', 'yes'], ['ProtectHome', 'yes'],
      ['PrivateTmp', 'yes'], ['CapabilityBoundingSet', '']])
      assert.deepEqual(setting(k), [v], k);

    // The default configuration keeps the database under /var/lib and the server on loopback.
    const conf = readFileSync(join(root, 'etc/velmora-server/velmora-server.conf'), 'utf8');
    assert.match(conf, /^VELMORA_SERVER_DB=\/var\/lib\/velmora-server\//m);
    assert.match(conf, /^VELMORA_SERVER_LISTEN=127\.0\.0\.1:/m);

    if (!has('systemd-analyze')) return t.skip('systemd-analyze is not installed');
    // verify needs the binary at its real path, so it runs on a copy whose ExecStart points
    // into the scratch root; its other settings are checked as written.
    const copy = join(work, 'velmora-server.service');
    writeFileSync(copy, unit.replace('ExecStart=/usr/bin/velmora-server', `ExecStart=${join(root, 'usr/bin/velmora-server')}`));
    const verify = spawnSync('systemd-analyze', ['verify', '--man=no', copy], { encoding: 'utf8' });
    const complaints = verify.stderr.split('\n').filter((l) => l.includes('velmora-server.service'));
    assert.equal(verify.status, 0, verify.stderr);
    assert.deepEqual(complaints, [], 'systemd-analyze has nothing to say about the unit');
    const security = spawnSync('systemd-analyze', ['security', '--offline=yes', '--no-pager', copy], { encoding: 'utf8' });
    const exposure = security.stdout.match(/Overall exposure level for \S+: ([\d.]+)/);
    assert.ok(exposure, security.stdout + security.stderr);
    assert.ok(Number(exposure[1]) <= 2.5, `exposure ${exposure[1]}`);
  });

  test("velmora-server's postinst makes its user and a private state directory, and runs again unchanged", (t) => {
    if (process.getuid() !== 0) return t.skip('needs root (ownership of the state directory)');
    // The script runs for real, in a mount namespace where /etc, /var/lib and the sysusers
    // directory are scratch copies: the machine's own users and directories stay untouched.
    const fake = join(work, 'postinst-root');
    mkdirSync(join(fake, 'var-lib'), { recursive: true });
    run('cp', ['-a', '/etc', join(fake, 'etc')]);
    run('cp', ['-a', '/usr/lib/sysusers.d', join(fake, 'sysusers.d')]);
    run('cp', [join(root, 'usr/lib/sysusers.d/velmora-server.conf'), join(fake, 'sysusers.d/')]);
    const postinst = join(work, 'postinst');
    run('sh', ['-c', `dpkg-deb --ctrl-tarfile '${debs['velmora-server']}' | tar -xO ./postinst > '${postinst}'`]);
    const inside = (script) =>
      run('unshare', ['--mount', 'sh', '-ec',
        `mount --bind '${fake}/etc' /etc; mount --bind '${fake}/var-lib' /var/lib; ` +
        `mount --bind '${fake}/sysusers.d' /usr/lib/sysusers.d; ${script}`]);
    const machinePasswd = readFileSync('/etc/passwd', 'utf8');
    const look = `sh '${postinst}' configure; getent passwd velmora-server; stat -c '%U %a' /var/lib/velmora-server`;
    const first = inside(look).trim().split('\n');
    const [, , uid, , , home, shell] = first[0].split(':');
    assert.ok(Number(uid) > 0 && Number(uid) < 1000, `a system user: ${first[0]}`);
    assert.equal(home, '/var/lib/velmora-server');
    assert.match(shell, /nologin/);
    assert.equal(first[1], 'velmora-server 700');
    // An upgrade runs it again: same user, nothing added.
    const second = inside(`${look}; grep -c '^velmora-server:' /etc/passwd`).trim().split('\n');
    assert.deepEqual(second, [...first, '1']);
    assert.equal(readFileSync('/etc/passwd', 'utf8'), machinePasswd, "the machine's users are untouched");
  });
});

// ---- running the packaged binaries --------------------------------------------------------------

/** A test CA and a certificate for 127.0.0.1 and localhost signed by it; also a stranger's key. */
function makeCertificates(dir) {
  mkdirSync(dir, { recursive: true });
  const ssl = (...args) => run('openssl', args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  ssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Velmora test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'ext.cnf'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
    '-extfile', 'ext.cnf', '-out', 'server.pem');
  ssl('genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-out', 'other.key');
  return { ca: join(dir, 'ca.pem'), cert: join(dir, 'server.pem'), key: join(dir, 'server.key'), otherKey: join(dir, 'other.key') };
}

/** Environment of the packaged configuration file, as systemd's EnvironmentFile reads it. */
function packagedEnvironment() {
  const env = {};
  for (const line of readFileSync(join(root, 'etc/velmora-server/velmora-server.conf'), 'utf8').split('\n')) {
    const m = line.match(/^([A-Z_]+)=(.*)$/);
    if (m) env[m[1]] = m[2];
  }
  return env;
}

/** Runs the packaged server with `env` over the packaged configuration; resolves once it listens. */
function startPackagedServer(env, args = []) {
  const child = spawn(join(root, 'usr/bin/velmora-server'), args, {
    env: { PATH: process.env.PATH, ...packagedEnvironment(), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const listening = new Promise((done, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/velmora-server listening on (\S+)\n/);
      if (m) done(m[1]);
    });
    child.once('exit', (code) => fail(new Error(`velmora-server exited with ${code}: ${stderr}`)));
  });
  return {
    child,
    listening,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await gone;
      }
    },
  };
}

/** POSTs JSON over HTTPS trusting `ca` (null: Node's own roots); resolves {status, body} or rejects with the TLS error. */
function httpsPost(url, ca, body) {
  return new Promise((done, fail) => {
    const options = { method: 'POST', headers: { 'Content-Type': 'application/json' }, ...(ca ? { ca: readFileSync(ca) } : {}) };
    const req = request(url, options, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => done({ status: res.statusCode, body: JSON.parse(text) }));
    });
    req.once('error', fail);
    req.end(JSON.stringify(body));
  });
}

describe('velmora-server from the package over HTTPS', () => {
  let certs;
  let server;
  let url;
  before(async () => {
    certs = makeCertificates(join(work, 'tls'));
    server = startPackagedServer({
      VELMORA_SERVER_LISTEN: '127.0.0.1:0',
      VELMORA_SERVER_DB: join(work, 'server.db'),
      VELMORA_TLS_CERT: certs.cert,
      VELMORA_TLS_KEY: certs.key,
    }, ['--demo']);
    url = await server.listening;
  });
  after(async () => {
    await server?.stop();
  });

  test('answers the account API to a client that trusts the CA, and only over TLS', async () => {
    assert.match(url, /^https:\/\/127\.0\.0\.1:\d+$/);
    const good = await httpsPost(`${url}/api/desktop/login`, certs.ca, { email: OWNER, password: DEMO_PASSWORD });
    assert.equal(good.status, 200);
    assert.equal(good.body.ok, true);
    assert.equal(good.body.user.email, OWNER);
    const bad = await httpsPost(`${url}/api/desktop/login`, certs.ca, { email: OWNER, password: 'wrong' });
    assert.equal(bad.status, 401);

    // A client without the CA refuses the certificate; plain HTTP on the port gets no answer.
    await assert.rejects(
      httpsPost(`${url}/api/desktop/login`, null, {}),
      /self[- ]signed|unable to (get|verify)/i,
    );
    await assert.rejects(fetch(`${url.replace('https:', 'http:')}/api/desktop/login`, { method: 'POST', body: '{}' }));
  });

  test('refuses to start with half a TLS setting or a key that is not the certificate\'s', async () => {
    const cases = [
      { env: { VELMORA_TLS_CERT: certs.cert }, status: 2, message: /--tls-cert and --tls-key go together/ },
      { env: { VELMORA_TLS_KEY: certs.key }, status: 2, message: /--tls-cert and --tls-key go together/ },
      { env: { VELMORA_TLS_CERT: join(work, 'missing.pem'), VELMORA_TLS_KEY: certs.key }, status: 1, message: /missing\.pem/ },
      { env: { VELMORA_TLS_CERT: certs.cert, VELMORA_TLS_KEY: certs.otherKey }, status: 1, message: /does not belong to the certificate/ },
    ];
    for (const { env, status, message } of cases) {
      const result = spawnSync(join(root, 'usr/bin/velmora-server'), [], {
        env: { PATH: process.env.PATH, VELMORA_SERVER_LISTEN: '127.0.0.1:0', VELMORA_SERVER_DB: join(work, 'refused.db'), ...env },
        encoding: 'utf8',
        timeout: 20000,
      });
      assert.equal(result.status, status, `${JSON.stringify(env)}: ${result.stdout}${result.stderr}`);
      assert.match(result.stderr, message);
      assert.doesNotMatch(result.stdout, /listening/);
    }
  });

  describe('the app from the package', () => {
    let display;
    let home;
    let app;
    before(async () => {
      display = await startDisplay();
      home = makeHome();
      // The CA is trusted through a private trust store: in a mount namespace of its own the app
      // (and its web processes) see a bundle holding only the test CA where GnuTLS reads the
      // system's. Nothing of the machine's trust changes.
      const wrapper = join(work, 'velmora-crm-trusting-test-ca');
      writeFileSync(wrapper, `#!/bin/sh\nexec unshare --map-root-user --mount sh -c ` +
        `'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' '${certs.ca}' '${join(root, 'usr/bin/velmora-crm')}' "$@"\n`);
      chmodSync(wrapper, 0o755);
      app = await launchApp({ display: display.display, home, binary: wrapper, args: ['--server-url', url] });
    });
    after(async () => {
      await app?.stop();
      await display?.stop();
      home?.remove();
    });

    test('shows its window with the application id as class and the built-in icon', async () => {
      const line = await waitFor(
        () => run('xwininfo', ['-display', display.display, '-root', '-tree']).split('\n').find((l) => l.includes('"Velmora CRM"')),
        { what: 'the main window' },
      );
      assert.match(line, new RegExp(`\\("${IDENTIFIER}" "${IDENTIFIER}"\\)`), line);
      const id = line.trim().split(/\s+/)[0];
      // xprop draws each icon of _NET_WM_ICON under a heading "Icon (W x H):". GDK leaves out the
      // icons that do not fit in one request of the X server (here the 256-pixel one).
      const icon = run('xprop', ['-display', display.display, '-id', id, '_NET_WM_ICON'], { maxBuffer: 64 << 20 });
      const sizes = [...icon.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
      assert.deepEqual(sizes.slice(0, 2), ['32x32', '128x128'], sizes.join(' '));
    });

    test('signs in over HTTPS and syncs the workspace', async () => {
      const { driver } = app;
      await submitLogin(driver, OWNER, DEMO_PASSWORD);
      const section = () => driver.executeScript('return document.querySelector("[data-slot=content]")?.dataset.section ?? null');
      await waitFor(async () => (await section()) !== null, { what: 'the main layout', timeout: 30000 });
      const files = JSON.parse(await driver.executeScript('return localStorage.getItem("velmora.dbfiles")'));
      const [[workspace, file]] = Object.entries(files);
      const onServer = Number(run('sqlite3', ['-readonly', join(work, 'server.db'),
        `SELECT COUNT(*) FROM record WHERE tbl = 'Deal' AND organization_id = '${workspace}' AND data IS NOT NULL`]).trim());
      assert.ok(onServer > 0);
      await waitFor(async () => (await pageRows(driver, file, 'SELECT COUNT(*) AS n FROM "Deal"'))[0].n === onServer, {
        what: `${onServer} deals synced over HTTPS`,
        timeout: 30000,
      });
    });

    test('without the CA in its trust store the same app refuses the server', async () => {
      const stranger = makeHome();
      const untrusting = await launchApp({ display: display.display, home: stranger, binary: join(root, 'usr/bin/velmora-crm'),
        args: ['--server-url', url] });
      try {
        const { driver } = untrusting;
        await submitLogin(driver, OWNER, DEMO_PASSWORD);
        const alert = await waitFor(() => driver.findElement({ css: 'form [role=alert]' }), {
          what: 'the sign-in error',
          timeout: 20000,
        });
        assert.match(await alert.getText(), /^Не удалось связаться с сервером/);
        assert.equal((await driver.findElements({ css: 'input[type=password]' })).length, 1, 'still at the login view');
      } finally {
        await untrusting.stop();
        stranger.remove();
      }
    });
  });
});
