import { useEffect, useState } from 'react';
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

// A dialog's dimming overlay: every modal dialog of the kit draws one (its content's own slot may
// be renamed by the dialog that uses it).
const OPEN_DIALOG = '[data-slot=dialog-overlay]';

/**
 * Whether a dialog is open. Dialogs are drawn in portals appended to the body, so a change of the
 * body's own children is when one comes or goes.
 */
function useDialogOpen(): boolean {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const check = () => setOpen(document.querySelector(OPEN_DIALOG) !== null);
    check();
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true });
    return () => observer.disconnect();
  }, []);
  return open;
}

/**
 * The toast area, redrawn when the theme changes here or in another page; it also shows the sync
 * notices. Bottom right, where a dialog's footer buttons are, so while a dialog is open the
 * toasts stand at the top centre instead.
 */
export function ToastArea() {
  useEffect(() => onSyncNotice(showSyncNotice), []);
  return <Toaster theme={useTheme()} position={useDialogOpen() ? 'top-center' : 'bottom-right'} />;
}
