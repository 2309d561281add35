// A drop-down list over a table too long to read whole (thousands of companies or contacts): the
// trigger shows the chosen record's label, read by its id; the open list has a search box and
// shows the first matches only, read from SQL with a LIMIT, so opening it never reads the table.

import { CheckIcon, ChevronDownIcon } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import type { SqlValue } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { Input, Popover, PopoverContent, PopoverTrigger, cx } from '../../ui';

/** A statement and its parameters. */
export interface SearchSelectSql {
  sql: string;
  params: SqlValue[];
}

export interface SearchSelectProps {
  /** The chosen id; null for none. */
  value: string | null;
  onChange: (value: string | null) => void;
  /**
   * The records matching a typed text (trimmed, maybe empty) as `value` and `label`, in their
   * order and without LIMIT: the list adds it.
   */
  options: (text: string) => SearchSelectSql;
  /** The label of one id, as `label`: one "?" for the id. */
  labelSql: string;
  /** The entry that stands for no value ("— без компании —"); it gives null. */
  noneLabel?: string;
  placeholder?: string;
  id?: string;
  'aria-label'?: string;
  disabled?: boolean;
  className?: string;
  /** Matches shown at most (default 50). */
  limit?: number;
}

const NO_LABEL_SQL = 'SELECT NULL AS label WHERE 0';
const NO_PARAMS: SqlValue[] = [];

/** The `%text%` of a LIKE with `ESCAPE '\'`: the text's own "%", "_" and "\" match themselves. */
export function containsLike(text: string): string {
  return `%${text.replace(/[%_\\]/g, (character) => `\\${character}`)}%`;
}

interface Entry {
  value: string | null;
  label: string;
}

export function SearchSelect({ value, onChange, options, labelSql, noneLabel, placeholder, id, disabled, className, limit = 50, ...rest }: SearchSelectProps) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [active, setActive] = useState(0);
  const listId = useId();
  const list = useRef<HTMLDivElement>(null);

  const chosen = useQuery<{ label: string | null }>(value === null ? NO_LABEL_SQL : labelSql, value === null ? NO_PARAMS : [value]);
  const shown = value === null ? (noneLabel ?? '') : (chosen.data[0]?.label ?? '');

  const query = options(text.trim());
  // Read only while the list is open; one row past the limit tells that there are more.
  const found = useQuery<{ value: string; label: string | null }>(open ? `${query.sql} LIMIT ${limit + 1}` : NO_LABEL_SQL, open ? query.params : NO_PARAMS);
  const matches = found.data.slice(0, limit);
  const more = found.data.length > limit;
  const entries: Entry[] = [
    ...(noneLabel !== undefined && text.trim() === '' ? [{ value: null, label: noneLabel }] : []),
    ...matches.map((row) => ({ value: row.value, label: row.label ?? '' })),
  ];

  useEffect(() => setActive(0), [text, open]);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [active]);

  const pick = (entry: Entry) => {
    onChange(entry.value);
    setOpen(false);
    setText('');
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown') setActive((index) => Math.min(entries.length - 1, index + 1));
    else if (event.key === 'ArrowUp') setActive((index) => Math.max(0, index - 1));
    else if (event.key === 'Enter') {
      const entry = entries[active];
      if (entry) pick(entry);
    } else return;
    event.preventDefault();
  };

  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setText('');
      }}
    >
      <PopoverTrigger asChild>
        <button
          type="button"
          id={id}
          disabled={disabled}
          role="combobox"
          aria-label={rest['aria-label']}
          aria-expanded={open}
          aria-controls={open ? listId : undefined}
          data-slot="search-select-trigger"
          // Enter and the down arrow open the list, as they open a select; the click opens it too.
          onKeyDown={(event) => {
            if (!open && (event.key === 'Enter' || event.key === 'ArrowDown')) {
              event.preventDefault();
              setOpen(true);
            }
          }}
          className={cx(
            'flex h-9 w-full items-center justify-between gap-2 whitespace-nowrap rounded-md border border-input bg-transparent px-3 text-sm',
            'outline-none focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/40 disabled:cursor-not-allowed disabled:opacity-50',
            shown === '' && 'text-muted-foreground',
            className,
          )}
        >
          <span className="truncate">{shown !== '' ? shown : (placeholder ?? '')}</span>
          <ChevronDownIcon className="size-4 shrink-0 opacity-50" />
        </button>
      </PopoverTrigger>
      <PopoverContent
        align="start"
        collisionPadding={8}
        data-slot="search-select-content"
        className="flex max-h-(--radix-popover-content-available-height) w-(--radix-popover-trigger-width) min-w-64 max-w-(--radix-popover-content-available-width) flex-col gap-1 p-1"
      >
        <Input autoFocus value={text} onChange={(event) => setText(event.target.value)} onKeyDown={onKeyDown} placeholder="Поиск…" aria-label="Поиск" aria-controls={listId} className="h-8" />
        <div ref={list} id={listId} role="listbox" className="max-h-64 min-h-0 overflow-y-auto">
          {entries.map((entry, index) => (
            <div
              key={entry.value ?? ''}
              role="option"
              data-index={index}
              aria-selected={entry.value === value}
              onMouseMove={() => setActive(index)}
              onClick={() => pick(entry)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') pick(entry);
              }}
              className={cx('relative flex cursor-default select-none items-center rounded-sm py-1.5 pl-2 pr-8 text-sm', index === active && 'bg-accent text-accent-foreground')}
            >
              <span className="truncate">{entry.label}</span>
              {entry.value === value ? <CheckIcon className="absolute right-2 size-4" /> : null}
            </div>
          ))}
          {!found.isLoading && matches.length === 0 ? <div className="px-2 py-1.5 text-sm text-muted-foreground">Ничего не найдено</div> : null}
        </div>
        {more ? <div className="border-t px-2 py-1.5 text-xs text-muted-foreground">{`Показаны первые ${limit} — уточните поиск`}</div> : null}
      </PopoverContent>
    </Popover>
  );
}
