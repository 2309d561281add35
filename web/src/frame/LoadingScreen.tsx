import { Spinner } from '../ui';

/** The full-window wait while the session store initialises. */
export function LoadingScreen() {
  return (
    <div data-slot="loading-screen" className="flex h-full items-center justify-center gap-3 text-muted-foreground">
      <Spinner className="size-5" />
      <span>Загрузка…</span>
    </div>
  );
}
