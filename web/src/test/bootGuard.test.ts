// @vitest-environment jsdom
// The guard script at the top of index.html puts any failure on top of the page. It runs here in
// a fresh document, as the window would run it, and is fed the error events the engine sends.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';

const html = readFileSync(resolve(__dirname, '../../index.html'), 'utf8');
const guard = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
const block = () => document.getElementById('boot-error')?.textContent ?? null;

beforeAll(() => {
  // eslint-disable-next-line no-new-func
  new Function(guard)();
});

describe('the boot-error guard', () => {
  it('lets a size-observer loop notice pass, and still shows a real failure', () => {
    window.dispatchEvent(new ErrorEvent('error', { message: 'ResizeObserver loop completed with undelivered notifications.' }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'ResizeObserver loop limit exceeded' }));
    expect(block()).toBeNull();

    window.dispatchEvent(new ErrorEvent('error', { message: 'TypeError: x is undefined', error: new TypeError('x is undefined') }));
    expect(block()).toMatch(/^Ошибка запуска Velmora CRM:\n\nTypeError: x is undefined/);
  });
});
