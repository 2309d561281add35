// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../ui';
import { ConfirmDeleteDialog } from './ConfirmDeleteDialog';
import { CsvImportDialog } from './CsvImportDialog';
import { SearchBox } from './SearchBox';
import { withToast } from './withToast';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('withToast', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('a failing write shows the default error toast and gives undefined', async () => {
    const error = vi.spyOn(toast, 'error');
    await expect(withToast(Promise.reject(new Error('constraint failed')))).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('Не удалось сохранить изменения');
  });

  it('a write that throws before it has a promise is caught the same way, with the caller\'s text', async () => {
    const error = vi.spyOn(toast, 'error');
    const result = await withToast(() => {
      throw new Error('no database');
    }, 'Сохранено', 'Не удалось удалить');
    expect(result).toBeUndefined();
    expect(error).toHaveBeenCalledWith('Не удалось удалить');
  });

  it('a successful write gives its result and shows the success text only when there is one', async () => {
    const success = vi.spyOn(toast, 'success');
    expect(await withToast(Promise.resolve(3))).toBe(3);
    expect(success).not.toHaveBeenCalled();
    expect(await withToast(Promise.resolve('ok'), 'Сохранено')).toBe('ok');
    expect(success).toHaveBeenCalledWith('Сохранено');
  });
});

describe('CSV import dialog', () => {
  const fields = [
    { key: 'name', label: 'Название' },
    { key: 'email', label: 'Почта' },
    { key: 'phone', label: 'Телефон' },
  ];

  function chooseFile(text: string, name = 'contacts.csv') {
    const input = screen.getByLabelText('CSV-файл');
    fireEvent.change(input, { target: { files: [new File([text], name, { type: 'text/csv' })] } });
  }

  it('reads a spreadsheet file, chooses columns by name, and imports trimmed records', async () => {
    const onImport = vi.fn(async (records: Record<string, string>[]) => records.length);
    const onOpenChange = vi.fn();
    const success = vi.spyOn(toast, 'success');
    render(<CsvImportDialog open onOpenChange={onOpenChange} title="Импорт контактов" fields={fields} onImport={onImport} />);

    expect(screen.getByText('Выберите CSV-файл. Первая строка — заголовки колонок.')).toBeTruthy();
    const importButton = screen.getByRole('button', { name: 'Импортировать' });
    expect(importButton.hasAttribute('disabled')).toBe(true);
    // The chooser speaks Russian whatever the system's language.
    expect(screen.getByRole('button', { name: 'Выбрать файл…' })).toBeTruthy();
    expect(screen.getByText('Файл не выбран')).toBeTruthy();

    chooseFile('\uFEFF;Название компании;E-mail\n1; Альфа ;a@alfa.ru\n2;Бета\n');
    await screen.findByText('Файл: contacts.csv · строк: 2');
    expect(screen.queryByText('Файл не выбран')).toBeNull();
    expect(screen.getByText('Соответствие колонок')).toBeTruthy();

    // Each field's list shows the column chosen for it; the empty first header is chosen for none.
    const rowFor = (label: string) => screen.getByRole('combobox', { name: label });
    expect(within(rowFor('Название')).getByText('Название компании')).toBeTruthy();
    expect(within(rowFor('Почта')).getByText('E-mail')).toBeTruthy();
    expect(within(rowFor('Телефон')).getByText('— не импортировать —')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Импортировать' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(onImport).toHaveBeenCalledWith([
      { name: 'Альфа', email: 'a@alfa.ru', phone: '' },
      { name: 'Бета', email: '', phone: '' },
    ]);
    expect(success).toHaveBeenCalledWith('Импортировано: 2');
  });

  it('an empty file is refused with "Файл пуст" and nothing to import', async () => {
    const error = vi.spyOn(toast, 'error');
    render(<CsvImportDialog open onOpenChange={() => {}} title="Импорт" fields={fields} onImport={() => 0} />);
    chooseFile(' \n\n');
    await waitFor(() => expect(error).toHaveBeenCalledWith('Файл пуст'));
    expect(screen.queryByText(/^Файл: /)).toBeNull();
    expect(screen.getByRole('button', { name: 'Импортировать' }).hasAttribute('disabled')).toBe(true);
  });

  it('a failed import keeps the dialog open with its file and says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const error = vi.spyOn(toast, 'error');
    const onOpenChange = vi.fn();
    render(
      <CsvImportDialog
        open
        onOpenChange={onOpenChange}
        title="Импорт"
        fields={fields}
        onImport={async () => {
          throw new Error('UNIQUE constraint failed');
        }}
      />,
    );
    chooseFile('Название\nАльфа');
    await screen.findByText('Файл: contacts.csv · строк: 1');
    fireEvent.click(screen.getByRole('button', { name: 'Импортировать' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Не удалось импортировать'));
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(screen.getByText('Файл: contacts.csv · строк: 1')).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Импортировать' }).hasAttribute('disabled')).toBe(false));
  });

  it('forgets the file when closed and opened again', async () => {
    const { rerender } = render(<CsvImportDialog open onOpenChange={() => {}} title="Импорт" fields={fields} onImport={() => 0} />);
    chooseFile('Название\nАльфа');
    await screen.findByText('Файл: contacts.csv · строк: 1');
    rerender(<CsvImportDialog open={false} onOpenChange={() => {}} title="Импорт" fields={fields} onImport={() => 0} />);
    rerender(<CsvImportDialog open onOpenChange={() => {}} title="Импорт" fields={fields} onImport={() => 0} />);
    expect(screen.queryByText(/^Файл: /)).toBeNull();
  });
});

describe('confirm-delete dialog', () => {
  it('opens from its element; "Отмена" closes without acting, "Удалить" acts and closes', () => {
    const onConfirm = vi.fn(() => new Promise<void>(() => {}));
    render(
      <ConfirmDeleteDialog title="Удалить сделку?" description="Это действие необратимо." onConfirm={onConfirm}>
        <button type="button">Удалить сделку</button>
      </ConfirmDeleteDialog>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Удалить сделку' }));
    expect(screen.getByRole('dialog', { name: 'Удалить сделку?' })).toBeTruthy();
    expect(screen.getByText('Это действие необратимо.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Удалить сделку' }));
    // The action never settles here: the dialog closes without waiting for it.
    fireEvent.click(screen.getByRole('button', { name: 'Удалить' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('search box', () => {
  function Owned() {
    const [value, setValue] = useState('');
    return <SearchBox value={value} onChange={setValue} placeholder="Поиск сделок…" />;
  }

  it('is labelled by its placeholder and offers "Очистить" only while it has text', () => {
    render(<Owned />);
    const field = screen.getByRole('textbox', { name: 'Поиск сделок…' }) as HTMLInputElement;
    expect(screen.queryByRole('button', { name: 'Очистить' })).toBeNull();
    fireEvent.change(field, { target: { value: 'альфа' } });
    fireEvent.click(screen.getByRole('button', { name: 'Очистить' }));
    expect(field.value).toBe('');
    expect(screen.queryByRole('button', { name: 'Очистить' })).toBeNull();
  });
});
