import type { SessionUser } from '../../session/session';
import { cx, Tooltip } from '../../ui';
import type { SectionKey } from '../navigation';
import type { SectionCounter } from '../section';
import { SECTION_BY_KEY, SIDEBAR_GROUPS } from '../sections';
import { badgeCount } from './badgeCount';
import { WorkspaceSwitcher } from './WorkspaceSwitcher';

export interface SidebarProps {
  current: SectionKey;
  user: SessionUser | null;
  onNavigate: (section: SectionKey) => void;
}

function BrandMark() {
  return (
    <svg viewBox="0 0 24 24" className="size-6 text-primary" aria-hidden>
      <rect x="1" y="1" width="22" height="22" rx="5" fill="currentColor" opacity="0.15" />
      <path d="M6 6.5 12 18l6-11.5" fill="none" stroke="currentColor" strokeWidth="2.4" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function ShortcutHint({ letter }: { letter: string }) {
  return (
    <span data-slot="shortcut-hint" className="hidden font-mono text-[10px] text-muted-foreground group-hover:inline">
      g {letter}
    </span>
  );
}

/** A section's counter on a red badge; at 0 the shortcut hint of a section that is not current. */
function AttentionCount({ counter, hint }: { counter: SectionCounter; hint: string | null }) {
  const text = badgeCount(counter.useCount(), 99);
  if (!text) return hint ? <ShortcutHint letter={hint} /> : null;
  return (
    <Tooltip content={counter.tooltip}>
      <span data-slot="attention-count" className="rounded-full bg-destructive px-1.5 text-[10px] font-semibold leading-4 text-destructive-foreground">
        {text}
      </span>
    </Tooltip>
  );
}

/** The sections, group by group, with the attention counters, the workspace and the user. */
export function Sidebar({ current, user, onNavigate }: SidebarProps) {
  return (
    <aside data-slot="sidebar" className="flex h-full w-60 shrink-0 flex-col border-r bg-card text-card-foreground">
      <div className="flex h-12 items-center gap-2 border-b px-4">
        <BrandMark />
        <span className="truncate font-semibold">Velmora AI CRM</span>
      </div>
      <nav aria-label="Разделы" className="min-h-0 flex-1 overflow-y-auto px-2 py-2">
        {SIDEBAR_GROUPS.map((group) => (
          <div key={group.title ?? ''} className="mb-2">
            {group.title ? (
              <div className="px-2 pb-1 text-[11px] font-medium uppercase tracking-wider text-muted-foreground">{group.title}</div>
            ) : null}
            {group.sections.map((key) => {
              const { label, icon: Icon, letter, counter } = SECTION_BY_KEY[key];
              const isCurrent = key === current;
              return (
                <Tooltip key={key} content={`${label} · g ${letter}`} side="right">
                  <button
                    type="button"
                    data-section={key}
                    aria-current={isCurrent ? 'page' : undefined}
                    onClick={() => onNavigate(key)}
                    className={cx(
                      'group flex h-7 w-full items-center gap-2 rounded-md px-2 text-left text-sm',
                      isCurrent ? 'bg-accent font-medium text-accent-foreground' : 'text-secondary-foreground hover:bg-accent/60',
                    )}
                  >
                    <Icon className="size-4 shrink-0" />
                    <span className="min-w-0 flex-1 truncate">{label}</span>
                    {counter ? (
                      <AttentionCount counter={counter} hint={isCurrent ? null : letter} />
                    ) : !isCurrent ? (
                      <ShortcutHint letter={letter} />
                    ) : null}
                  </button>
                </Tooltip>
              );
            })}
          </div>
        ))}
      </nav>
      <div className="flex flex-col gap-1 border-t px-3 py-3">
        <WorkspaceSwitcher />
        <div data-slot="user-name" className="truncate text-xs text-muted-foreground">
          {user?.name || user?.email || ''}
        </div>
      </div>
    </aside>
  );
}
