// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { SectionKey } from '../navigation';
import { isPaletteToggle, isTextField, latinKey, sectionShortcut, type KeyPress, type ShortcutAction } from './keyboard';

const letters = new Map<string, SectionKey>([
  ['d', 'deals'],
  ['l', 'leads'],
  ['t', 'tasks'],
  ['s', 'settings'],
]);

// One key of a sequence: the character, the physical key, and when it is pressed (ms).
interface Step {
  key: string;
  code?: string;
  at: number;
  shift?: boolean;
  ctrl?: boolean;
  field?: boolean;
}

/** Runs a sequence from a fresh state in `section`; gives the actions in order (null for none). */
function play(steps: Step[], section: SectionKey = 'dashboard', creatable?: ReadonlySet<SectionKey>): (ShortcutAction | null)[] {
  let lastG = 0;
  return steps.map((step) => {
    const press: KeyPress = { key: step.key, code: step.code, shiftKey: step.shift, ctrlKey: step.ctrl, inTextField: step.field ?? false };
    const result = sectionShortcut(press, { lastG, now: step.at, section }, letters, creatable);
    lastG = result.lastG;
    return result.action;
  });
}

const go = (section: SectionKey): ShortcutAction => ({ kind: 'navigate', section });
const T0 = 1_000_000;

describe('section shortcuts', () => {
  it.each<[string, Step[], (ShortcutAction | null)[]]>([
    ['"g" then "d" within 1.2 s opens the deals', [{ key: 'g', at: T0 }, { key: 'd', at: T0 + 400 }], [null, go('deals')]],
    ['"g" then "d" just under 1200 ms still counts', [{ key: 'g', at: T0 }, { key: 'd', at: T0 + 1199 }], [null, go('deals')]],
    ['"g", a pause of 1.5 s, then "d" does nothing', [{ key: 'g', at: T0 }, { key: 'd', at: T0 + 1500 }], [null, null]],
    ['at exactly 1200 ms the "g" has lapsed', [{ key: 'g', at: T0 }, { key: 'd', at: T0 + 1200 }], [null, null]],
    [
      '"g" then "x" does nothing, and a following "d" does nothing either',
      [{ key: 'g', at: T0 }, { key: 'x', at: T0 + 100 }, { key: 'd', at: T0 + 200 }],
      [null, null, null],
    ],
    ['a capital "G" then "D" works as lower case', [{ key: 'G', at: T0 }, { key: 'D', at: T0 + 100 }], [null, go('deals')]],
    ['a second "g" restarts the wait', [{ key: 'g', at: T0 }, { key: 'g', at: T0 + 1000 }, { key: 's', at: T0 + 2100 }], [null, null, go('settings')]],
    ['"d" alone does nothing', [{ key: 'd', at: T0 }], [null]],
    ['"?" opens the help', [{ key: '?', at: T0, shift: true }], [{ kind: 'help' }]],
    ['"n" creates a task outside deals and leads', [{ key: 'n', at: T0 }], [{ kind: 'quickCreate', mode: 'tasks' }]],
    ['"g" then "n" is neither a section nor a new record', [{ key: 'g', at: T0 }, { key: 'n', at: T0 + 100 }], [null, null]],
    [
      'keys typed into a text field never navigate',
      [{ key: 'g', at: T0, field: true }, { key: 'd', at: T0 + 100, field: true }, { key: 'n', at: T0 + 200, field: true }, { key: '?', at: T0 + 300, field: true }],
      [null, null, null, null],
    ],
    ['a "g" typed in a field does not arm a later "d"', [{ key: 'g', at: T0, field: true }, { key: 'd', at: T0 + 100 }], [null, null]],
    ['Ctrl held: ignored', [{ key: 'g', at: T0, ctrl: true }, { key: 'd', at: T0 + 100, ctrl: true }], [null, null]],
    // The Russian layout: the characters are Cyrillic, the physical keys are those of g, d, n, s.
    ['Russian layout: "п" on KeyG then "в" on KeyD opens the deals', [{ key: 'п', code: 'KeyG', at: T0 }, { key: 'в', code: 'KeyD', at: T0 + 300 }], [null, go('deals')]],
    ['Russian layout: the 1200 ms limit holds', [{ key: 'п', code: 'KeyG', at: T0 }, { key: 'в', code: 'KeyD', at: T0 + 1500 }], [null, null]],
    ['Russian layout: "т" on KeyN creates a record', [{ key: 'т', code: 'KeyN', at: T0 }], [{ kind: 'quickCreate', mode: 'tasks' }]],
    ['Russian layout: Shift+Slash gives "," and still opens the help', [{ key: ',', code: 'Slash', shift: true, at: T0 }], [{ kind: 'help' }]],
    ['Russian layout: "?" from Shift+7 opens the help by its character', [{ key: '?', code: 'Digit7', shift: true, at: T0 }], [{ kind: 'help' }]],
    ['Russian layout: text fields are still left alone', [{ key: 'п', code: 'KeyG', at: T0, field: true }, { key: 'в', code: 'KeyD', at: T0 + 100 }], [null, null]],
    // A Latin character wins over the physical key, so other Latin layouts keep their letters.
    ['a Latin character is taken as typed, whatever its physical key', [{ key: 'g', code: 'KeyU', at: T0 }, { key: 'd', code: 'KeyH', at: T0 + 100 }], [null, go('deals')]],
  ])('%s', (_case, steps, expected) => {
    expect(play(steps)).toEqual(expected);
  });

  it.each<[SectionKey, string]>([
    ['deals', 'deals'],
    ['leads', 'leads'],
    ['pipelines', 'tasks'],
    ['tasks', 'tasks'],
  ])('"n" in the %s section creates a record of %s', (section, mode) => {
    expect(play([{ key: 'n', at: T0 }], section, new Set<SectionKey>(['tasks', 'deals', 'leads']))).toEqual([{ kind: 'quickCreate', mode }]);
  });

  it('marks as handled (default suppressed) only the keys that act', () => {
    const press = (key: string, lastG = 0): boolean =>
      sectionShortcut({ key, inTextField: false }, { lastG, now: T0 + 100, section: 'dashboard' }, letters).handled;
    expect([press('?'), press('n'), press('d', T0), press('x', T0), press('g'), press('q')]).toEqual([true, true, true, false, false, false]);
  });
});

describe('physical keys', () => {
  it.each<[string, string | undefined, string]>([
    ['g', 'KeyG', 'g'],
    ['G', 'KeyG', 'g'],
    ['п', 'KeyG', 'g'],
    ['П', 'KeyG', 'g'],
    ['?', 'Slash', '?'],
    ['Shift', 'ShiftLeft', 'shift'],
    ['п', undefined, 'п'],
  ])('%s on %s reads as %s', (key, code, expected) => {
    expect(latinKey(key, code)).toBe(expected);
  });

  it.each<[string, Partial<KeyPress>, boolean]>([
    ['Ctrl+K', { key: 'k', ctrlKey: true }, true],
    ['Ctrl+Shift+K', { key: 'K', ctrlKey: true }, true],
    ['Cmd+K', { key: 'k', metaKey: true }, true],
    ['Ctrl+K on the Russian layout', { key: 'л', code: 'KeyK', ctrlKey: true }, true],
    ['K alone', { key: 'k' }, false],
    ['Ctrl+J', { key: 'j', ctrlKey: true }, false],
  ])('%s toggles the palette: %s', (_case, press, expected) => {
    expect(isPaletteToggle({ key: '', ...press })).toBe(expected);
  });
});

describe('text fields', () => {
  it('inputs, text boxes, drop-down lists and editable elements are text fields; buttons and the page are not', () => {
    document.body.innerHTML = `
      <input id="input"><textarea id="area"></textarea><select id="select"></select>
      <div contenteditable="true"><span id="editable">x</span></div>
      <button id="combo" role="combobox">Пространство</button>
      <button id="button">ok</button><div id="plain"></div>`;
    const at = (id: string) => document.getElementById(id);
    expect(['input', 'area', 'select', 'editable', 'combo'].map((id) => isTextField(at(id)))).toEqual([true, true, true, true, true]);
    expect([isTextField(at('button')), isTextField(at('plain')), isTextField(document.body), isTextField(window)]).toEqual([false, false, false, false]);
  });
});
