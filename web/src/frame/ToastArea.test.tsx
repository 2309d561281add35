// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { emitSyncNotice } from '../store/syncNotices';
import { Button, Dialog, DialogContent, DialogFooter, DialogTitle, DialogTrigger, toast } from '../ui';
import { ToastArea } from './ToastArea';

afterEach(cleanup);

describe('the toast area', () => {
  it('shows what the sync connector tells', async () => {
    render(<ToastArea />);
    act(() => emitSyncNotice({ kind: 'uploadFailed', status: 503 }));
    expect(await screen.findByText('Не удалось синхронизировать изменения')).toBeTruthy();
    expect(screen.getByText('Сервер ответил 503. Правки сохранены локально и будут отправлены повторно.')).toBeTruthy();
    act(() => emitSyncNotice({ kind: 'refused' }));
    expect(await screen.findByText('Сервер отклонил изменения')).toBeTruthy();
  });

  it("stands out of an open dialog's footer: top centre while a dialog is open, bottom right again after", async () => {
    render(
      <>
        <ToastArea />
        <Dialog>
          <DialogTrigger asChild>
            <Button>Открыть</Button>
          </DialogTrigger>
          <DialogContent aria-describedby={undefined} data-slot="own-editor">
            <DialogTitle>Диалог</DialogTitle>
            <DialogFooter>
              <Button>Сохранить</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
      </>,
    );
    const toaster = () => document.querySelector('[data-sonner-toaster]');
    act(() => void toast('Первое'));
    await screen.findByText('Первое');
    expect(toaster()?.getAttribute('data-y-position')).toBe('bottom');
    expect(toaster()?.getAttribute('data-x-position')).toBe('right');

    fireEvent.click(screen.getByRole('button', { name: 'Открыть' }));
    await screen.findByRole('dialog', { name: 'Диалог' });
    act(() => void toast('Второе'));
    await screen.findByText('Второе');
    await waitFor(() => expect(toaster()?.getAttribute('data-y-position')).toBe('top'));
    expect(toaster()?.getAttribute('data-x-position')).toBe('center');

    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(toaster()?.getAttribute('data-y-position')).toBe('bottom'));
  });
});
