// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { emitSyncNotice } from '../store/syncNotices';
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
});
