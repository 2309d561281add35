import { cx } from '../../ui';
import { SHORTCUT_GROUPS } from './shortcuts';

export interface ShortcutsListProps {
  /** Two columns of entries on wide windows (the help dialog); one in the settings card. */
  columns?: 1 | 2;
}

/** The shortcuts table, group by group: description at the left, keys at the right. */
export function ShortcutsList({ columns = 1 }: ShortcutsListProps) {
  return (
    <div data-slot="shortcuts-list" className="flex flex-col gap-4">
      {SHORTCUT_GROUPS.map((group) => (
        <section key={group.title} className="flex flex-col gap-2">
          <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{group.title}</h3>
          <dl className={cx('grid gap-x-6 gap-y-1.5', columns === 2 && 'sm:grid-cols-2')}>
            {group.entries.map((entry) => (
              <div key={entry.keys} className="flex items-center justify-between gap-3 text-sm">
                <dt className="min-w-0 truncate">{entry.description}</dt>
                <dd>
                  <kbd className="rounded border bg-muted px-1.5 py-0.5 font-mono text-xs">{entry.keys}</kbd>
                </dd>
              </div>
            ))}
          </dl>
        </section>
      ))}
    </div>
  );
}
