// The shared helpers in the real window: a sign-in that cannot reach the server says so in
// Russian with WebKit's own text in parentheses, and the ru-RU texts that the helpers compose
// by hand (compact money, day and month forms) are the ones WebKit's own locale data gives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { freePort, launchApp, makeHome, saveScreenshot, startDisplay, submitLogin, waitFor } from './lib/harness.mjs';

// The forms the helpers write (web/src/lib/money.ts, days.ts; their unit tests hold the same).
const COMPACT = [
  [0.5, '0,5'], [950, '950'], [999.94, '999,9'], [999.96, '1 тыс.'], [1000, '1 тыс.'], [1049, '1 тыс.'],
  [1050, '1,1 тыс.'], [1500, '1,5 тыс.'], [9999, '10 тыс.'], [12345, '12,3 тыс.'], [99950, '100 тыс.'],
  [999949, '999,9 тыс.'], [999950, '1 млн'], [1200000, '1,2 млн'], [1250000, '1,3 млн'],
  [123456789, '123,5 млн'], [1e9, '1 млрд'], [2.5e12, '2,5 трлн'], [-1500, '-1,5 тыс.'],
];
// The units stand after a no-break space, as in the locale data.
for (const entry of COMPACT) entry[1] = entry[1].replace(/ (?=тыс\.|млн|млрд|трлн)/, '\u00a0');
const WHOLE = [[1234567.6, '1\u00a0234\u00a0568'], [999.5, '1\u00a0000'], [2.5, '3'], [-1234, '-1\u00a0234']];
const MONTHS_AFTER_DAY = ['янв.', 'февр.', 'мар.', 'апр.', 'мая', 'июн.', 'июл.', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.'];
const MONTHS_ALONE = ['янв.', 'февр.', 'март', 'апр.', 'май', 'июнь', 'июль', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.'];
const MONTHS_LONG = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'];
const WEEKDAYS = ['вс', 'пн', 'вт', 'ср', 'чт', 'пт', 'сб'];

let display;
let home;
let app;
let unreachable;
before(async () => {
  display = await startDisplay();
  home = makeHome();
  // A port that nothing listens on: the sign-in request is refused by the network stack.
  unreachable = `http://127.0.0.1:${await freePort()}`;
  app = await launchApp({ display: display.display, home, args: ['--server-url', unreachable] });
});
after(async () => {
  await app?.stop();
  home?.remove();
  await display?.stop();
});

describe('in the real window', () => {
  test('a sign-in that cannot reach the server says so, with the web view\'s text in parentheses', async () => {
    const { driver } = app;
    await submitLogin(driver, 'anna@velmora.test', 'secret');
    const text = await waitFor(
      async () => {
        const body = await driver.executeScript('return document.body.innerText');
        return body.includes('Не удалось связаться с сервером') ? body : null;
      },
      { what: 'the unreachable-server message' },
    );
    const match = /Не удалось связаться с сервером \(([^)\n]+)\)/.exec(text);
    assert.ok(match, `the message carries WebKit's own text in parentheses: ${text}`);
    assert.equal(text.includes('Load failed\n'), false);
    await saveScreenshot(display.display, 'formats-unreachable-sign-in');
  });

  test('WebKit\'s ru-RU locale writes the numbers and dates as the helpers compose them', async () => {
    const { driver } = app;
    const seen = await driver.executeScript(
      `const compact = new Intl.NumberFormat('ru-RU', { notation: 'compact', compactDisplay: 'short', maximumFractionDigits: 1 });
       const whole = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
       const date = (options, m, d) => new Intl.DateTimeFormat('ru-RU', { ...options, timeZone: 'UTC' }).format(new Date(Date.UTC(2026, m, d, 12)));
       const months = [...Array(12).keys()];
       return {
         compact: arguments[0].map((value) => compact.format(value)),
         whole: arguments[1].map((value) => whole.format(value)),
         dayMonth: months.map((m) => date({ day: 'numeric', month: 'short' }, m, 7)),
         monthAlone: months.map((m) => date({ month: 'short', year: '2-digit' }, m, 7)),
         dayMonthLong: months.map((m) => date({ day: 'numeric', month: 'long' }, m, 7)),
         weekdays: [...Array(7).keys()].map((d) => date({ weekday: 'short' }, 0, 4 + d)),
         numeric: date({ day: '2-digit', month: '2-digit', year: 'numeric' }, 11, 5),
       };`,
      COMPACT.map(([value]) => value),
      WHOLE.map(([value]) => value),
    );
    const differences = [];
    const compare = (what, got, want) => {
      if (got !== want) differences.push(`${what}: WebKit ${JSON.stringify(got)}, helpers ${JSON.stringify(want)}`);
    };
    COMPACT.forEach(([value, want], i) => compare(`compact ${value}`, seen.compact[i], want));
    WHOLE.forEach(([value, want], i) => compare(`whole ${value}`, seen.whole[i], want));
    MONTHS_AFTER_DAY.forEach((month, i) => compare(`day and short month ${i + 1}`, seen.dayMonth[i], `7 ${month}`));
    MONTHS_ALONE.forEach((month, i) => compare(`short month and year ${i + 1}`, seen.monthAlone[i], `${month} 26 г.`));
    MONTHS_LONG.forEach((month, i) => compare(`day and long month ${i + 1}`, seen.dayMonthLong[i], `7 ${month}`));
    WEEKDAYS.forEach((weekday, i) => compare(`weekday ${i}`, seen.weekdays[i], weekday));
    compare('ДД.ММ.ГГГГ', seen.numeric, '05.12.2026');
    assert.deepEqual(differences, []);
  });
});
