import {
  CloudIcon,
  CloudOffIcon,
  DatabaseIcon,
  InfoIcon,
  KeyboardIcon,
  MoonIcon,
  PaletteIcon,
  RefreshCwIcon,
  SunIcon,
  Trash2Icon,
  UserIcon,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { serverSettings } from '../../session/account';
import { useDatabase } from '../../store/databaseContext';
import { downloadProgressText, firstDownloadProgress, useSyncStatus, useUploadCount } from '../../store/syncStatus';
import { Button, cx } from '../../ui';
import { ConfirmDeleteDialog } from '../ConfirmDeleteDialog';
import { ShortcutsList } from '../palette/ShortcutsList';
import { applyTheme } from '../theme';
import { useTheme } from '../layout/useTheme';
import { useSessionUser } from '../useSession';
import { RefusedChanges } from './RefusedChanges';
import { backendLabel, repairSync, roleLabel, type SyncRepair } from './settings.logic';

export const APP_VERSION = '0.5.7';

function Card({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <section data-slot="settings-card" aria-label={title} className="rounded-lg border bg-card p-4 text-card-foreground shadow-(--card-shadow)">
      <h2 className="mb-3 flex items-center gap-2 font-semibold">
        <Icon className="size-4 text-muted-foreground" />
        {title}
      </h2>
      <div className="flex flex-col gap-2">{children}</div>
    </section>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div data-slot="settings-row" className="flex items-center justify-between gap-4 text-sm">
      <span className="shrink-0 text-muted-foreground">{label}</span>
      <span className="flex min-w-0 items-center gap-1.5 truncate text-right">{children}</span>
    </div>
  );
}

const orDash = (value: unknown) => (typeof value === 'string' && value !== '' ? value : '—');

/** The "Настройки" section: profile, appearance, sync state with its repairs, shortcuts, about. */
export function SettingsView() {
  const user = useSessionUser();
  // The provider's database is the registry's database of the session user's workspace.
  const database = useDatabase();
  const status = useSyncStatus(database);
  const pending = useUploadCount(database, status);
  const theme = useTheme();
  const [running, setRunning] = useState<SyncRepair | null>(null);
  const [result, setResult] = useState<string | null>(null);
  const [backend, setBackend] = useState('');

  useEffect(() => {
    let live = true;
    serverSettings().then(
      (settings) => live && setBackend(backendLabel(settings.serverUrl)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const repair = async (kind: SyncRepair) => {
    setRunning(kind);
    setResult(null);
    try {
      setResult(await repairSync(kind, database));
    } finally {
      setRunning(null);
    }
  };

  const progress = firstDownloadProgress(status);

  return (
    <div data-slot="settings" className="grid max-w-3xl gap-4">
      <Card icon={UserIcon} title="Профиль">
        <Row label="Имя">{orDash(user?.name)}</Row>
        <Row label="Email">{orDash(user?.email)}</Row>
        <Row label="Роль">{roleLabel(user?.role)}</Row>
        <Row label="Пространство">{orDash(user?.organizationId)}</Row>
      </Card>

      <Card icon={PaletteIcon} title="Внешний вид">
        <div className="flex gap-2">
          <Button variant={theme === 'light' ? 'default' : 'outline'} aria-pressed={theme === 'light'} onClick={() => applyTheme('light')}>
            <SunIcon />
            Светлая
          </Button>
          <Button variant={theme === 'dark' ? 'default' : 'outline'} aria-pressed={theme === 'dark'} onClick={() => applyTheme('dark')}>
            <MoonIcon />
            Тёмная
          </Button>
        </div>
      </Card>

      <Card icon={DatabaseIcon} title="Синхронизация и данные">
        <Row label="Состояние">
          {status.connected ? (
            <>
              <CloudIcon className="size-4 text-primary" />
              Подключено
            </>
          ) : (
            <>
              <CloudOffIcon className="size-4 text-destructive" />
              Оффлайн
            </>
          )}
        </Row>
        {progress ? <Row label="Загрузка данных">{downloadProgressText(progress)}</Row> : null}
        <Row label="Ожидают выгрузки">{pending > 0 ? `${pending} правок` : 'нет'}</Row>
        <Row label="Бэкенд">{backend}</Row>
        <RefusedChanges database={database} />
        <div className="mt-2 flex flex-wrap gap-2">
          <Button variant="outline" disabled={running !== null} onClick={() => void repair('resync')}>
            <RefreshCwIcon className={cx(running === 'resync' && 'animate-spin')} />
            Синхронизировать сейчас
          </Button>
          <ConfirmDeleteDialog
            title="Пересобрать локальную базу?"
            description="Локальная копия будет очищена и заново скачана с сервера. Неотправленные (ожидающие выгрузки) изменения будут потеряны. Продолжить?"
            confirmLabel="Пересобрать"
            onConfirm={() => repair('rebuild')}
          >
            <Button variant="outline" disabled={running !== null}>
              <Trash2Icon />
              Пересобрать локальную базу
            </Button>
          </ConfirmDeleteDialog>
        </div>
        {result ? (
          <p data-slot="sync-result" className="text-sm text-muted-foreground">
            {result}
          </p>
        ) : null}
      </Card>

      <Card icon={KeyboardIcon} title="Горячие клавиши">
        <ShortcutsList />
      </Card>

      <Card icon={InfoIcon} title="О приложении">
        <Row label="Приложение">Velmora CRM · десктоп</Row>
        <Row label="Версия">{APP_VERSION}</Row>
        <Row label="Режим">Оффлайн-first на PowerSync</Row>
      </Card>
    </div>
  );
}
