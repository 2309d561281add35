import { LogOutIcon, MoonIcon, SearchIcon, SunIcon } from 'lucide-react';
import { useState } from 'react';
import { clearSession, type SessionUser } from '../../session/session';
import type { Database } from '../../store/database';
import { useSyncStatus, useUploadCount } from '../../store/syncStatus';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  Tooltip,
} from '../../ui';
import type { Navigate } from '../navigation';
import { toggleTheme } from '../theme';
import { SECTIONS } from '../sections';
import { NotificationBell } from './NotificationBell';
import { SyncBadge } from './SyncBadge';
import { useTheme } from './useTheme';

export interface HeaderProps {
  user: SessionUser | null;
  database: Database;
  onOpenPalette: () => void;
  onNavigate: Navigate;
}

const SIGN_OUT_TEXT = 'Локальные данные останутся на устройстве, но синхронизация остановится до следующего входа.';

function SignOutButton({ email }: { email: string | undefined }) {
  const [open, setOpen] = useState(false);
  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <Tooltip content="Выйти">
        <DialogTrigger asChild>
          <Button variant="ghost" size="icon" aria-label="Выйти">
            <LogOutIcon />
          </Button>
        </DialogTrigger>
      </Tooltip>
      <DialogContent size="sm" showClose={false} data-slot="sign-out-dialog">
        <DialogHeader>
          <DialogTitle>Выйти из аккаунта?</DialogTitle>
          <DialogDescription>
            {email ? `${email}. ` : ''}
            {SIGN_OUT_TEXT}
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => setOpen(false)}>
            Отмена
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              setOpen(false);
              clearSession();
            }}
          >
            Выйти
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** What sections show in the header on every section (a running timer, say). */
const HEADER_ITEMS = SECTIONS.flatMap((section) => (section.headerItem ? [{ key: section.key, Item: section.headerItem }] : []));

/** Palette trigger at the left; sync badge, bell, theme and sign-out at the right edge. */
export function Header({ user, database, onOpenPalette, onNavigate }: HeaderProps) {
  const theme = useTheme();
  const status = useSyncStatus(database);
  const pending = useUploadCount(database, status);
  return (
    <header data-slot="header" className="flex h-12 shrink-0 items-center gap-2 border-b px-4">
      <Tooltip content="Поиск и команды (Ctrl+K)">
        <Button variant="outline" size="sm" aria-label="Командная палитра" onClick={onOpenPalette} className="text-muted-foreground">
          <SearchIcon />
          <span className="hidden md:inline">Поиск…</span>
          <kbd className="hidden rounded border px-1 font-mono text-[10px] md:inline">⌘K</kbd>
        </Button>
      </Tooltip>
      <div className="ml-auto flex items-center gap-1">
        {HEADER_ITEMS.map(({ key, Item }) => (
          <Item key={key} onNavigate={onNavigate} />
        ))}
        <SyncBadge status={status} pending={pending} database={database} />
        <NotificationBell workspaceId={user?.organizationId ?? null} onNavigate={onNavigate} />
        <Tooltip content={theme === 'dark' ? 'Светлая тема' : 'Тёмная тема'}>
          <Button variant="ghost" size="icon" aria-label="Переключить тему" onClick={() => toggleTheme()}>
            {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
          </Button>
        </Tooltip>
        <SignOutButton email={user?.email || undefined} />
      </div>
    </header>
  );
}
