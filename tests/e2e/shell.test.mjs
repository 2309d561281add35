// The desktop shell seen from outside: the real binary in a real window under Xvfb, driven by
// WebKitWebDriver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { binDir, launchApp, makeHome, saveScreenshot, startDisplay, twoFrames, waitFor } from './lib/harness.mjs';
import { PROJECT_VERSION } from '../version.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(async () => {
  await display?.stop();
});

describe('main window', () => {
  let app;
  let home;
  before(async () => {
    home = makeHome();
    app = await launchApp({ display: display.display, home });
  });
  after(async () => {
    await app?.stop();
    home?.remove();
  });

  test('opens the start page at 1280×820 with the product title', async () => {
    const { driver } = app;
    await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
      what: 'page load',
    });
    assert.equal(await driver.getTitle(), 'Velmora CRM');
    assert.equal(await driver.getCurrentUrl(), 'velmora://app/index.html');
    const size = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1280, 820]);
    await driver.executeScript(twoFrames);
    await saveScreenshot(display.display, 'main-window');
  });

  test('cannot be made smaller than 900×600', async () => {
    const { driver } = app;
    await driver.manage().window().setRect({ width: 400, height: 300 });
    // The request has taken effect once the page sees another size; only then is it the smallest.
    const [width, height] = await waitFor(
      async () => {
        await driver.executeScript(twoFrames);
        const size = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
        return size[0] !== 1280 || size[1] !== 820 ? size : null;
      },
      { what: 'the window to take the new size', timeout: 10000 },
    );
    assert.ok(width >= 900 && height >= 600, `inner size ${width}×${height}`);
    await driver.manage().window().setRect({ width: 1280, height: 820 });
  });

  test('every asset the page fetches carries both isolation headers', async () => {
    const { driver } = app;
    const results = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const urls = new Set([location.href, ...performance.getEntriesByType('resource').map((e) => e.name)]);
      for (const el of document.querySelectorAll('script[src], link[href]')) urls.add(el.src || el.href);
      // Every font the stylesheets declare, whether or not the page has drawn with it yet.
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (!(rule instanceof CSSFontFaceRule)) continue;
          for (const m of rule.style.getPropertyValue('src').matchAll(/url\\("?([^")]+)"?\\)/g)) urls.add(new URL(m[1], sheet.href).href);
        }
      }
      urls.add(new URL('/no-such-file.js', location.href).href);
      Promise.all([...urls].map(async (url) => {
        const r = await fetch(url);
        return { url, status: r.status, coop: r.headers.get('Cross-Origin-Opener-Policy'),
                 coep: r.headers.get('Cross-Origin-Embedder-Policy'), type: r.headers.get('Content-Type') };
      })).then(done, (e) => done(String(e)));
    `);
    assert.ok(Array.isArray(results), String(results));
    const fonts = results.filter((r) => r.url.endsWith('.woff2'));
    assert.ok(fonts.length > 0, 'the page loaded at least one font');
    assert.ok(results.some((r) => r.url.endsWith('.js') && r.status === 200), 'the interface module was fetched');
    for (const r of results) {
      assert.equal(r.coop, 'same-origin', r.url);
      assert.equal(r.coep, 'require-corp', r.url);
    }
    assert.equal(results.find((r) => r.url.endsWith('/no-such-file.js')).status, 404);
    assert.equal(fonts.length, 12, 'Inter in 7 subsets and JetBrains Mono in 5');
    for (const r of fonts) assert.equal(r.type, 'font/woff2');
  });

  test('the bridge answers with data and refuses what it does not know', async () => {
    const { driver } = app;
    const answers = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const call = (f, o, a) => window.__velmoraInvoke(f, o, a).then((v) => ['ok', JSON.parse(v)], (e) => ['error', e.message]);
      Promise.all([
        call('path', 'resolve', '{"kind":"appLocalData"}'),
        call('app', 'settings', '{}'),
        call('shell', 'exec', '{}'),
        call('path', 'join', 'not json'),
      ]).then(done);
    `);
    assert.deepEqual(answers[0], ['ok', home.appDataDir]);
    assert.equal(answers[1][1].version, PROJECT_VERSION);
    assert.deepEqual(answers[2], ['error', 'bridge: unknown operation shell.exec']);
    assert.deepEqual(answers[3], ['error', 'bridge: malformed message']);
  });

  test('a target=_blank https link goes to the system handler and the page stays', async () => {
    const { driver } = app;
    await driver.executeScript(`
      for (const [id, href, target] of [
        ['ext', 'https://velmora.example/price?x=1', '_blank'],
        ['js', 'javascript:document.title="hijacked"', '_blank'],
        ['file', 'file:///etc/passwd', '_blank'],
        ['mail', 'mailto:team@velmora.example', '_blank'],
        ['last', 'https://velmora.example/last', '_blank'],
      ]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style.cssText = 'position:fixed;left:10px;top:' + (40 + document.querySelectorAll('a').length * 30) + 'px;z-index:2';
        document.body.appendChild(a);
      }
    `);
    const before = await driver.getCurrentUrl();
    for (const id of ['ext', 'js', 'file', 'mail', 'last']) await driver.findElement({ id }).click();
    // The last link is clicked after the refused ones: once it has reached the handler, so would they.
    await waitFor(() => home.opened().includes('https://velmora.example/last'), { what: 'the stand-in URL handler', timeout: 10000 });
    assert.deepEqual(home.opened().sort(), ['https://velmora.example/last', 'https://velmora.example/price?x=1', 'mailto:team@velmora.example']);
    assert.equal(await driver.getCurrentUrl(), before);
    assert.equal(await driver.executeScript('return document.querySelectorAll("#ext").length'), 1);
  });

  test('window.open never opens a second window and never hands over other schemes', async () => {
    const { driver } = app;
    // From a click, as a page's own button would (without a gesture WebKit drops both calls).
    await driver.executeScript(`
      const button = document.createElement('button');
      button.id = 'popups';
      button.textContent = 'popups';
      button.style.cssText = 'position:fixed;right:10px;top:40px;z-index:2';
      button.onclick = () => { window.open('file:///etc/hosts'); window.open('https://velmora.example/popup'); };
      document.body.appendChild(button);
    `);
    await driver.findElement({ id: 'popups' }).click();
    // The https address, opened second, reaches the handler; the file address would have come first.
    await waitFor(() => home.opened().includes('https://velmora.example/popup'), { what: 'the stand-in URL handler', timeout: 10000 });
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    const opened = home.opened();
    assert.ok(!opened.some((u) => u.startsWith('file:')), opened.join(','));
  });

  test('the main frame never leaves the app origin', async () => {
    const { driver } = app;
    await driver.executeScript(`window.__stayed = true; location.href = 'file:///etc/passwd'`);
    // A frame of the app's own, asked for after the refused address, loads fully: the main frame's
    // decision came first, and had it been allowed the page would be gone by now.
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.onload = () => done(true);
      frame.src = document.querySelector('link[rel=stylesheet]').href;
      document.body.appendChild(frame);
    `);
    assert.equal(await driver.getCurrentUrl(), 'velmora://app/index.html');
    assert.equal(await driver.executeScript('return window.__stayed === true'), true);
  });
});

describe('start page without its interface module', () => {
  let app;
  let home;
  before(async () => {
    home = makeHome();
    app = await launchApp({ display: display.display, home, binary: join(binDir, 'velmora-crm-broken-boot') });
  });
  after(async () => {
    await app?.stop();
    home?.remove();
  });

  test('shows the boot-error block with the failure instead of a blank window', async () => {
    const { driver } = app;
    const text = await waitFor(
      () => driver.executeScript('const b = document.getElementById("boot-error"); return b && b.textContent'),
      { what: 'the boot-error block' },
    );
    assert.match(text, /^Ошибка запуска Velmora CRM:\n\n/);
    assert.match(text, /velmora:\/\/app\/assets\/index-[\w-]+\.js/);
    assert.match(text, /\n\n\(сообщите этот текст разработчику\)$/);
    await saveScreenshot(display.display, 'boot-error');
  });

  test('two failures in a row leave one block showing the second text', async () => {
    const { driver } = app;
    // Page scripts, so the failures happen in the page's own world, not the driver's.
    await driver.executeScript(`
      for (const code of ["throw new Error('первая ошибка')", "Promise.reject(new Error('вторая ошибка'))"]) {
        const script = document.createElement('script');
        script.textContent = code;
        document.body.appendChild(script);
      }
    `);
    await waitFor(
      async () => (await driver.executeScript('return document.getElementById("boot-error").textContent')).includes('вторая ошибка'),
      { what: 'the second failure' },
    );
    const [count, text] = await driver.executeScript(
      'return [document.querySelectorAll("#boot-error").length, document.getElementById("boot-error").textContent]',
    );
    assert.equal(count, 1);
    assert.ok(!text.includes('первая ошибка'));
  });
});
