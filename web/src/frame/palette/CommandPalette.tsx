import { SearchIcon, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { cx, Dialog, DialogContent, DialogTitle } from '../../ui';
import type { Navigate } from '../navigation';
import { SECTION_BY_KEY } from '../sections';
import {
  emptyListText,
  moveSelection,
  paletteEntries,
  readRecents,
  recordRecent,
  searchPattern,
  type PaletteCommand,
  type PaletteEntry,
  type RecentRecord,
  type RecordKind,
} from './palette.logic';
import { usePaletteSearch } from './palette.queries';

export interface PaletteCommandItem extends PaletteCommand {
  icon: LucideIcon;
  run: () => void;
}

/** How a found record of a kind looks: its section's icon and search tag. */
export function recordKindLook(kind: RecordKind): { tag: string; icon: LucideIcon } {
  const section = SECTION_BY_KEY[kind];
  return { tag: section.search?.tag ?? section.label, icon: section.icon };
}

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  commands: readonly PaletteCommandItem[];
  onNavigate: Navigate;
  /** The workspace whose recent records are listed and kept. */
  workspaceId: string | null;
}

function entryLook(entry: PaletteEntry<PaletteCommandItem>): { icon: LucideIcon; label: string; secondary: string | null; tag: string } {
  switch (entry.kind) {
    case 'command':
      return { icon: entry.command.icon, label: entry.command.label, secondary: null, tag: 'Команда' };
    case 'record':
      return { ...recordKindLook(entry.type), label: entry.label, secondary: entry.secondary };
    case 'recent':
      return { icon: recordKindLook(entry.type).icon, label: entry.label, secondary: null, tag: 'Недавнее' };
  }
}

/** Ctrl/Cmd+K: commands and the record searches, with the workspace's recent records. */
export function CommandPalette(props: CommandPaletteProps) {
  const { open, onOpenChange } = props;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        data-slot="command-palette"
        aria-describedby={undefined}
        size="lg" // wide enough for the whole placeholder
        showClose={false}
        className="top-[20vh]! translate-y-0! gap-0 overflow-hidden p-0"
      >
        <DialogTitle className="sr-only">Командная палитра</DialogTitle>
        {/* The body exists only while the dialog is open, and with it the record searches. */}
        <PaletteBody {...props} />
      </DialogContent>
    </Dialog>
  );
}

function PaletteBody({ onOpenChange, commands, onNavigate, workspaceId }: CommandPaletteProps) {
  // Every opening mounts the body anew: an empty query, the first entry selected, fresh recents.
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [recents] = useState<RecentRecord[]>(() => readRecents(workspaceId));
  const listRef = useRef<HTMLDivElement>(null);

  const results = usePaletteSearch(searchPattern(query));
  const entries = paletteEntries(query, commands, recents, results);

  useEffect(() => {
    if (selected >= entries.length && selected !== 0) setSelected(0);
  }, [entries.length, selected]);

  useEffect(() => {
    listRef.current?.querySelector('[data-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const run = (entry: PaletteEntry<PaletteCommandItem>) => {
    onOpenChange(false);
    if (entry.kind === 'command') {
      entry.command.run();
      return;
    }
    recordRecent(workspaceId, { type: entry.type, id: entry.id, label: entry.label });
    onNavigate(entry.type, entry.id);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((current) => moveSelection(current, 1, entries.length));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((current) => moveSelection(current, -1, entries.length));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const entry = entries[selected];
      if (entry) run(entry);
    }
  };

  return (
    <>
      <div className="flex items-center gap-2 border-b px-3">
        <SearchIcon className="size-4 shrink-0 text-muted-foreground" />
        <input
          autoFocus
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Команда или поиск по сделкам, лидам, проектам, компаниям, контактам, задачам…"
          aria-label="Команда или поиск"
          className="h-12 w-full min-w-0 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
        />
      </div>
      <div ref={listRef} role="listbox" aria-label="Результаты" className="max-h-[min(60vh,28rem)] overflow-y-auto p-1">
        {entries.length === 0 ? (
          <p className="px-3 py-6 text-center text-sm text-muted-foreground">{emptyListText(query)}</p>
        ) : (
          entries.map((entry, index) => {
            const { icon: Icon, label, secondary, tag } = entryLook(entry);
            const isSelected = index === selected;
            return (
              <div
                key={entry.key}
                role="option"
                aria-selected={isSelected}
                data-selected={isSelected}
                onMouseMove={() => !isSelected && setSelected(index)}
                onClick={() => run(entry)}
                className={cx('flex cursor-default items-center gap-3 rounded-sm px-3 py-2 text-sm', isSelected && 'bg-accent text-accent-foreground')}
              >
                <Icon className="size-4 shrink-0 text-muted-foreground" />
                <span className="min-w-0 truncate">{label}</span>
                {secondary ? <span className="min-w-0 truncate text-xs text-muted-foreground">{secondary}</span> : null}
                <span className="ml-auto shrink-0 text-[10px] uppercase tracking-wide text-muted-foreground">{tag}</span>
              </div>
            );
          })
        )}
      </div>
    </>
  );
}
