import { LogOutIcon, MoonIcon, SunIcon } from 'lucide-react';
import { useState } from 'react';
import { clearSession } from '../session/session';
import { Button, Tooltip } from '../ui';
import { ErrorBoundary } from './ErrorBoundary';
import { currentTheme, toggleTheme } from './theme';
import { useSessionUser } from './useSession';

/**
 * A plain frame for the signed-in application until the real layout (sidebar, sections, palette)
 * takes its place: who is signed in, the theme toggle, sign-out, and an empty content area
 * inside the error boundary.
 */
export function PlaceholderLayout() {
  const user = useSessionUser();
  const [theme, setTheme] = useState(currentTheme);
  return (
    <div data-slot="main-layout" className="flex h-full flex-col">
      <header className="flex h-12 items-center gap-3 border-b px-4">
        <span className="font-semibold">Velmora AI CRM</span>
        <span className="truncate text-sm text-muted-foreground">{user?.organizationName ?? ''}</span>
        <span className="ml-auto truncate text-sm">{user?.name || user?.email || ''}</span>
        <Tooltip content={theme === 'dark' ? 'Светлая тема' : 'Тёмная тема'}>
          <Button variant="ghost" size="icon" aria-label="Переключить тему" onClick={() => setTheme(toggleTheme())}>
            {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
          </Button>
        </Tooltip>
        <Tooltip content="Выйти">
          <Button variant="ghost" size="icon" aria-label="Выйти" onClick={clearSession}>
            <LogOutIcon />
          </Button>
        </Tooltip>
      </header>
      <main className="min-h-0 flex-1 overflow-auto p-6">
        <ErrorBoundary>
          <div />
        </ErrorBoundary>
      </main>
    </div>
  );
}
