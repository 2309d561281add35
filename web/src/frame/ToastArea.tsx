import { useEffect } from 'react';
import { onSyncNotice, type SyncNotice } from '../store/syncNotices';
import { Toaster, toast } from '../ui';
import { useTheme } from './layout/useTheme';

/** How the frame shows what the sync connector tells: a toast each. */
export function showSyncNotice(notice: SyncNotice): void {
  if (notice.kind === 'uploadFailed') {
    toast.error('Не удалось синхронизировать изменения', {
      description: `Сервер ответил ${notice.status}. Правки сохранены локально и будут отправлены повторно.`,
    });
  } else {
    toast.error('Сервер отклонил изменения', {
      description: 'Они не выгружены и сохранены в списке отклонённых изменений: Настройки → Синхронизация.',
    });
  }
}

/** The toast area, bottom right, redrawn when the theme changes here or in another page; it also shows the sync notices. */
export function ToastArea() {
  useEffect(() => onSyncNotice(showSyncNotice), []);
  return <Toaster theme={useTheme()} />;
}
