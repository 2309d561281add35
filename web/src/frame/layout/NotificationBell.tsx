import { BellIcon, ChevronDownIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import {
  fetchNotifications,
  markNotificationsRead,
  parseNotificationLink,
  relativeTime,
  type LinkWords,
  type Notification,
} from '../../session/notifications';
import { Button, cx, Popover, PopoverContent, PopoverTrigger } from '../../ui';
import type { Navigate, SectionKey } from '../navigation';
import { SECTIONS } from '../sections';
import { badgeCount } from './badgeCount';

/** Every section's link words, gathered from the sections list. */
export const LINK_WORDS: LinkWords<SectionKey> = Object.fromEntries(
  SECTIONS.flatMap((section) => (section.linkWords ?? []).map((word) => [word, section.key])),
);

export const NOTIFICATIONS_POLL_MS = 60_000;

export interface NotificationBellProps {
  /** The session user's workspace: a change starts the polling cycle again. */
  workspaceId: string | null;
  onNavigate: Navigate;
}

/** The header bell: the unread count, and a panel of the server's notifications. */
export function NotificationBell({ workspaceId, onNavigate }: NotificationBellProps) {
  const [items, setItems] = useState<Notification[]>([]);
  const [unread, setUnread] = useState(0);
  const [open, setOpen] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const poll = () => {
      fetchNotifications().then(
        (list) => {
          if (!live) return;
          setItems(list.items);
          setUnread(list.unread);
        },
        // The last list and count stay; the next poll tries again.
        () => undefined,
      );
    };
    poll();
    const timer = setInterval(poll, NOTIFICATIONS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [workspaceId]);

  // Local changes show at once and are not undone when the request fails.
  const choose = (item: Notification) => {
    if (!item.isRead) {
      setUnread((count) => Math.max(0, count - 1));
      setItems((list) => list.map((entry) => (entry.id === item.id ? { ...entry, isRead: true } : entry)));
      void markNotificationsRead(item.id);
    }
    const target = parseNotificationLink(item.link, LINK_WORDS);
    if (target) {
      onNavigate(target.section, target.id);
      setOpen(false);
    } else if (item.body) {
      setExpanded((current) => (current === item.id ? null : item.id));
    }
  };

  const readAll = () => {
    setUnread(0);
    setItems((list) => list.map((entry) => (entry.isRead ? entry : { ...entry, isRead: true })));
    void markNotificationsRead();
  };

  const badge = badgeCount(unread, 9);

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon" aria-label="Уведомления" title="Уведомления" className="relative">
          <BellIcon />
          {badge ? (
            <span
              data-slot="notification-count"
              className="absolute -right-0.5 -top-0.5 min-w-4 rounded-full bg-destructive px-1 text-center text-[10px] font-semibold leading-4 text-destructive-foreground"
            >
              {badge}
            </span>
          ) : null}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-0" data-slot="notification-panel">
        <div className="flex items-center justify-between border-b px-3 py-2">
          <span className="text-sm font-semibold">Уведомления</span>
          {unread > 0 ? (
            <Button variant="link" size="sm" className="h-auto px-0" onClick={readAll}>
              Прочитать все
            </Button>
          ) : null}
        </div>
        <div className="max-h-96 overflow-y-auto">
          {items.length === 0 ? (
            <p className="px-3 py-6 text-center text-sm text-muted-foreground">Пока нет уведомлений</p>
          ) : (
            <ul>
              {items.map((item) => {
                const isExpanded = expanded === item.id;
                return (
                  <li key={item.id}>
                    <button
                      type="button"
                      data-slot="notification"
                      data-unread={!item.isRead}
                      onClick={() => choose(item)}
                      className="flex w-full items-start gap-2 px-3 py-2 text-left hover:bg-accent"
                    >
                      <span
                        aria-hidden
                        className={cx('mt-1.5 size-2 shrink-0 rounded-full border border-primary', !item.isRead && 'bg-primary')}
                      />
                      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                        <span className="flex items-start gap-1">
                          <span className={cx('min-w-0 flex-1 text-sm', !item.isRead && 'font-medium')}>{item.title}</span>
                          {item.body ? (
                            <ChevronDownIcon className={cx('mt-0.5 size-4 shrink-0 text-muted-foreground transition-transform', isExpanded && 'rotate-180')} />
                          ) : null}
                        </span>
                        <span className="text-xs text-muted-foreground">{relativeTime(item.createdAt)}</span>
                        {isExpanded && item.body ? <span className="whitespace-pre-line text-sm text-muted-foreground">{item.body}</span> : null}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
