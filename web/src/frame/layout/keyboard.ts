// The layout's keyboard: "g" then a section letter within 1200 ms, "n" for a new record, "?" for
// the help, and Ctrl/Cmd+K for the palette.
//
// Keys are matched by character and, failing that, by the physical key: with the Russian layout
// active, the key marked G gives "п" as its character and "KeyG" as its code, and it still means
// "g". A Latin character always wins, so the Latin layout behaves exactly as by character alone.

import type { SectionKey } from '../navigation';

export const G_TIMEOUT_MS = 1200;

const DEFAULT_CREATABLE: ReadonlySet<SectionKey> = new Set<SectionKey>(['tasks']);

/** A quick create is named by the section that offers it. */
export type QuickCreateMode = SectionKey;

export interface KeyPress {
  key: string;
  /** The physical key ("KeyG", "Slash"), when the event tells it. */
  code?: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  /** The event's target is an input, a multi-line text box, a drop-down list or editable. */
  inTextField: boolean;
}

export type ShortcutAction =
  | { kind: 'help' }
  | { kind: 'navigate'; section: SectionKey }
  | { kind: 'quickCreate'; mode: QuickCreateMode };

export interface ShortcutResult {
  /** The time of a pending "g" after this key, 0 when none is pending. */
  lastG: number;
  action: ShortcutAction | null;
  /** Whether the key's default is to be suppressed. */
  handled: boolean;
}

/** The key in lower case, or the Latin letter of its physical key when its character is not one. */
export function latinKey(key: string, code: string | undefined): string {
  const lower = key.toLowerCase();
  if (/^[a-z]$/.test(lower)) return lower;
  const physical = code ? /^Key([A-Z])$/.exec(code) : null;
  return physical ? physical[1].toLowerCase() : lower;
}

function isQuestionMark(press: KeyPress): boolean {
  // On the Russian layout "?" is Shift+7 (a "?" character all the same); the key that gives it
  // on the Latin layout, Shift+Slash, gives "," there.
  return press.key === '?' || (press.code === 'Slash' && press.shiftKey === true);
}

/**
 * One key of the section shortcuts. `letters` maps a shortcut letter to its section;
 * `section` is the current one, which decides what "n" creates: its own quick create when it
 * has one (`creatable`), a task otherwise.
 */
export function sectionShortcut(
  press: KeyPress,
  state: { lastG: number; now: number; section: SectionKey },
  letters: ReadonlyMap<string, SectionKey>,
  creatable: ReadonlySet<SectionKey> = DEFAULT_CREATABLE,
): ShortcutResult {
  const { lastG, now, section } = state;
  const ignored: ShortcutResult = { lastG, action: null, handled: false };
  if (press.metaKey || press.ctrlKey || press.altKey || press.inTextField) return ignored;
  if (isQuestionMark(press)) return { lastG, action: { kind: 'help' }, handled: true };
  const key = latinKey(press.key, press.code);
  if (key === 'g') return { lastG: now, action: null, handled: false };
  if (lastG > 0 && now - lastG < G_TIMEOUT_MS) {
    const target = letters.get(key);
    return target ? { lastG: 0, action: { kind: 'navigate', section: target }, handled: true } : { lastG: 0, action: null, handled: false };
  }
  if (key === 'n') {
    const mode: QuickCreateMode = creatable.has(section) ? section : 'tasks';
    return { lastG, action: { kind: 'quickCreate', mode }, handled: true };
  }
  return ignored;
}

/** Ctrl+K or Cmd+K, in any case and in text fields too. */
export function isPaletteToggle(press: Pick<KeyPress, 'key' | 'code' | 'ctrlKey' | 'metaKey'>): boolean {
  return (press.ctrlKey === true || press.metaKey === true) && latinKey(press.key, press.code) === 'k';
}

/** Whether keys typed at this target are text, not shortcuts. */
export function isTextField(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  // The kit's drop-down lists are ARIA comboboxes and listboxes rather than <select> elements.
  return target.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"]), [role="combobox"], [role="listbox"]') !== null;
}
