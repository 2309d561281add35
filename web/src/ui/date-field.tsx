import { CalendarIcon, XIcon } from 'lucide-react';
import { useState, type CSSProperties, type KeyboardEvent } from 'react';
import { format } from 'date-fns';
import { DayPicker } from 'react-day-picker';
import { ru } from 'react-day-picker/locale/ru';
import 'react-day-picker/style.css';
import { cx } from './cx';
import { fieldClasses } from './input';
import { Popover, PopoverAnchor, PopoverContent, PopoverTrigger } from './popover';

// A date shown and typed as ДД.ММ.ГГГГ whatever the system locale (a native date input follows
// the system's, and an empty one there still shows a date-like mask). The field knows calendar
// days only; how a day is stored (noon local, midnight UTC…) is the caller's conversion, since
// each kind of record stores its days differently.

/** A calendar day as text: YYYY-MM-DD. */
export type Day = string;

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

function validDay(year: number, month: number, date: number): Day | null {
  if (year < 1 || month < 1 || month > 12 || date < 1) return null;
  const check = new Date(Date.UTC(2000, month - 1, date));
  check.setUTCFullYear(year);
  if (check.getUTCFullYear() !== year || check.getUTCMonth() !== month - 1 || check.getUTCDate() !== date) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(date)}`;
}

/** YYYY-MM-DD as ДД.ММ.ГГГГ; anything else as the empty text. */
export function dayToText(day: Day | null | undefined): string {
  const match = day ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(day) : null;
  return match ? `${match[3]}.${match[2]}.${match[1]}` : '';
}

/**
 * A typed date as YYYY-MM-DD: day first, then month, then year, separated by dots, slashes,
 * dashes or spaces ("5.3.2026", "05/03/2026"), or eight digits in a row ("05032026"). A two-digit
 * year means 20YY. The empty text gives '' (no date); anything else that is not a real date, null.
 */
export function textToDay(text: string): Day | '' | null {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  let match = /^(\d{1,2})[./\-\s]+(\d{1,2})[./\-\s]+(\d{2}|\d{4})$/.exec(trimmed);
  if (!match) match = /^(\d{2})(\d{2})(\d{4})$/.exec(trimmed);
  if (!match) return null;
  const year = match[3].length === 2 ? 2000 + Number(match[3]) : Number(match[3]);
  return validDay(year, Number(match[2]), Number(match[1]));
}

/** The calendar's day (a local Date at midnight) of YYYY-MM-DD, and back. */
function dateOfDay(day: Day): Date | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : undefined;
}
function dayOfDate(date: Date): Day {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** "Декабрь 2026": the month's own (nominative) name, capitalised as a heading. */
function captionOf(month: Date): string {
  const text = format(month, 'LLLL yyyy', { locale: ru });
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The calendar's own stylesheet, sized and coloured to the kit.
const calendarStyle = {
  '--rdp-accent-color': 'var(--primary)',
  '--rdp-accent-background-color': 'var(--accent)',
  '--rdp-day-height': '2.25rem',
  '--rdp-day-width': '2.25rem',
  '--rdp-day_button-height': '2.125rem',
  '--rdp-day_button-width': '2.125rem',
  '--rdp-day_button-border-radius': 'var(--radius)',
  '--rdp-nav-height': '2.25rem',
  '--rdp-nav_button-height': '2rem',
  '--rdp-nav_button-width': '2rem',
  fontSize: '0.875rem',
} as CSSProperties;

export interface DateFieldProps {
  /** The stored value (an instant as text), or null for no date. */
  value: string | null;
  /** Receives the stored value of the chosen day, or null when the field is cleared. */
  onChange: (value: string | null) => void;
  /** The stored value of a day (YYYY-MM-DD); null when it cannot be stored. */
  toStored: (day: Day) => string | null;
  /** The day (YYYY-MM-DD) a stored value reads back as; '' or null for none. */
  fromStored: (value: string) => Day | null;
  id?: string;
  disabled?: boolean;
  /** The accessible name when no <label> points at the field. */
  'aria-label'?: string;
  className?: string;
  /** Offer the clear button while a date is set (default true). */
  clearable?: boolean;
}

export function DateField({ value, onChange, toStored, fromStored, id, disabled, className, clearable = true, ...rest }: DateFieldProps) {
  const day = value === null || value === '' ? '' : (fromStored(value) ?? '');
  const shown = dayToText(day);
  // What is being typed; null while the field simply shows the stored value, so a value that
  // arrives from elsewhere shows at once.
  const [draft, setDraft] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const [open, setOpen] = useState(false);

  const store = (next: Day | '') => {
    if (next === day) return;
    if (next === '') onChange(null);
    else {
      const stored = toStored(next);
      if (stored !== null) onChange(stored);
    }
  };
  const choose = (next: Day | '') => {
    setDraft(null);
    setInvalid(false);
    store(next);
  };

  const commit = () => {
    if (draft === null) return;
    const parsed = textToDay(draft);
    if (parsed === null) {
      setInvalid(true);
      return;
    }
    choose(parsed);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && draft !== null) {
      event.preventDefault();
      commit();
    } else if (event.key === 'Escape' && draft !== null) {
      event.stopPropagation();
      setDraft(null);
      setInvalid(false);
    }
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverAnchor asChild>
        <div data-slot="date-field" className={cx('relative flex w-full items-center', className)}>
          <input
            id={id}
            type="text"
            inputMode="numeric"
            autoComplete="off"
            placeholder="ДД.ММ.ГГГГ"
            aria-label={rest['aria-label']}
            aria-invalid={invalid || undefined}
            disabled={disabled}
            value={draft ?? shown}
            onChange={(event) => {
              const text = event.target.value;
              setDraft(text);
              setInvalid(false);
              // A complete date (four-digit year) or an emptied field is stored while typing, so
              // a form saved with Ctrl+Enter from this field saves what it shows; shorter forms
              // wait for Enter or leaving the field.
              const parsed = textToDay(text);
              if (parsed === '' || (parsed !== null && /\d{4}$/.test(text.trim()))) store(parsed);
            }}
            onBlur={commit}
            onKeyDown={onKeyDown}
            className={cx(fieldClasses, 'h-9 py-1 pl-3 pr-16 font-mono tabular-nums')}
          />
          <div className="absolute right-1 flex items-center">
            {clearable && day !== '' && !disabled ? (
              <button
                type="button"
                aria-label="Очистить"
                title="Очистить"
                onClick={() => choose('')}
                className="flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
              >
                <XIcon className="size-3.5" />
              </button>
            ) : null}
            <PopoverTrigger asChild>
              <button
                type="button"
                aria-label="Выбрать дату"
                title="Выбрать дату"
                disabled={disabled}
                className="flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground disabled:opacity-50"
              >
                <CalendarIcon className="size-4" />
              </button>
            </PopoverTrigger>
          </div>
        </div>
      </PopoverAnchor>
      <PopoverContent align="start" className="w-auto p-2">
        <DayPicker
          mode="single"
          locale={ru}
          weekStartsOn={1}
          formatters={{ formatCaption: captionOf }}
          style={calendarStyle}
          selected={day === '' ? undefined : dateOfDay(day)}
          defaultMonth={day === '' ? undefined : dateOfDay(day)}
          onSelect={(date) => {
            choose(date ? dayOfDate(date) : '');
            setOpen(false);
          }}
        />
      </PopoverContent>
    </Popover>
  );
}
