// @vitest-environment jsdom
// The layout over a real local database (store-host) and a scripted server on loopback.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { startTestServer, type TestServer } from '../../lib/testServer';
import { clearSession, getToken, setSession, type SessionUser } from '../../session/session';
import { openDatabase, type Database, type SyncBinding } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { TooltipProvider } from '../../ui';
import type { SectionViewProps } from '../navigation';
import { SECTION_BY_KEY } from '../sections';
import { THEME_EVENT } from '../theme';
import { MainLayout } from './MainLayout';

const anna: SessionUser = {
  id: 'u-1',
  email: 'anna@kedr.example',
  name: 'Анна Соколова',
  organizationId: 'org-1',
  organizationName: 'Студия «Кедр»',
  role: 'OWNER',
};

let host: HostTransport;
let db: Database;
let server: TestServer;

beforeAll(async () => {
  server = await startTestServer(() => ({ status: 200, body: { items: [], unread: 0, workspaces: [] } }));
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
});
afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

let dbCount = 0;
beforeEach(() => {
  localStorage.clear();
  host = startStoreHost();
  db = openDatabase(`layout-${++dbCount}.db`, appSchema, { transport: host });
  const binding: SyncBinding = {
    connect: async () => {},
    disconnect: async () => {},
    disconnectAndClear: async () => {},
    currentStatus: { connected: true, hasSynced: true, dataFlowStatus: { uploading: false } },
    onStatusChange: () => () => {},
  };
  db.attachSync(binding);
  setSession('token-1', anna);
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 50));
  await host.close();
});

function renderLayout() {
  return render(
    <TooltipProvider>
      <DatabaseProvider database={db}>
        <MainLayout />
      </DatabaseProvider>
    </TooltipProvider>,
  );
}

const content = () => document.querySelector('[data-slot="content"]') as HTMLElement;
const currentSection = () => content().dataset.section;
const press = (key: string, init: KeyboardEventInit = {}, target: Element | Window = window) =>
  act(() => void fireEvent.keyDown(target, { key, ...init }));

describe('navigation', () => {
  it.each<[string | null, string, string | null]>([
    [null, 'dashboard', null],
    ['no-such-section', 'dashboard', null],
    ['leads', 'leads', 'Лиды'],
  ])('a stored tab %j opens %s', (stored, section, heading) => {
    if (stored !== null) localStorage.setItem('velmora.tab', stored);
    renderLayout();
    expect(currentSection()).toBe(section);
    expect(within(content()).queryByRole('heading', { level: 1 })?.textContent ?? null).toBe(heading);
  });

  it('a section without its view yet shows an empty state naming it; the sidebar marks the current page', () => {
    const view = SECTION_BY_KEY.pipelines.view;
    SECTION_BY_KEY.pipelines.view = undefined;
    try {
      renderLayout();
      fireEvent.click(screen.getByRole('button', { name: /Воронки/ }));
      expect(within(content()).getByRole('heading', { level: 1 }).textContent).toBe('Воронки');
      expect(content().querySelector('[data-slot="empty-state"]')?.textContent).toContain('Воронки');
      expect(screen.getByRole('button', { name: /Воронки/ }).getAttribute('aria-current')).toBe('page');
      expect(localStorage.getItem('velmora.tab')).toBe('pipelines');
    } finally {
      SECTION_BY_KEY.pipelines.view = view;
    }
  });

  it('moves by keyboard: "g d", the Russian layout\'s "п в", never from a text field', () => {
    renderLayout();
    press('g');
    press('d');
    expect(currentSection()).toBe('deals');
    press('п', { code: 'KeyG' });
    press('р', { code: 'KeyH' });
    expect(currentSection()).toBe('timesheets');

    const field = document.body.appendChild(document.createElement('input'));
    press('g', {}, field);
    press('s', {}, field);
    expect(currentSection()).toBe('timesheets');
    field.remove();
  });

  it('"n" opens quick create for the current section, "?" the shortcuts help', () => {
    localStorage.setItem('velmora.tab', 'leads');
    renderLayout();
    press('n');
    expect(screen.getByRole('dialog', { name: 'Новый лид' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /Воронки/ }));
    press('т', { code: 'KeyN' });
    expect(screen.getByRole('dialog', { name: 'Новая задача' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));

    press('?', { shiftKey: true });
    const help = screen.getByRole('dialog', { name: 'Горячие клавиши' });
    expect(within(help).getByText('Командная палитра (поиск и команды)')).toBeTruthy();
    expect(within(help).getByText('g s')).toBeTruthy();
  });

  it('Ctrl+K toggles the palette, also from inside a text field', () => {
    renderLayout();
    press('k', { ctrlKey: true });
    const input = screen.getByPlaceholderText('Команда или поиск по сделкам, лидам, проектам, компаниям, контактам, задачам…');
    expect(document.activeElement).toBe(input);
    press('K', { ctrlKey: true }, input);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Командная палитра' }));
    expect(screen.getByRole('dialog', { name: 'Командная палитра' })).toBeTruthy();
  });
});

describe('palette', () => {
  const opened: Array<[string | undefined, number | undefined]> = [];
  const original = SECTION_BY_KEY.deals.view;
  function DealsProbe({ openTarget }: SectionViewProps) {
    opened.push([openTarget?.id, openTarget?.n]);
    return <p data-testid="deal-target">{openTarget ? `${openTarget.id}#${openTarget.n}` : 'none'}</p>;
  }
  beforeEach(() => {
    opened.length = 0;
    SECTION_BY_KEY.deals.view = DealsProbe;
  });
  afterEach(() => {
    SECTION_BY_KEY.deals.view = original;
  });

  const input = () => screen.getByRole('textbox', { name: 'Команда или поиск' });
  const options = () => screen.getAllByRole('option').map((option) => option.textContent);

  it('finds a deal, opens it with Enter, and the same deal twice is opened twice and listed once in the recents', async () => {
    await db.execute('INSERT INTO "Deal" (id, title, "updatedAt") VALUES (?, ?, ?)', ['d-42', 'Сайт для Кедра', '2025-01-01']);
    renderLayout();
    for (const round of [1, 2]) {
      press('k', { ctrlKey: true });
      fireEvent.change(input(), { target: { value: 'Кедр' } });
      await waitFor(() => expect(options()).toContain('Сайт для КедраСделки'));
      // Down to the deal (after any matching commands), then Enter.
      const index = options().indexOf('Сайт для КедраСделки');
      for (let i = 0; i < index; i++) fireEvent.keyDown(input(), { key: 'ArrowDown' });
      fireEvent.keyDown(input(), { key: 'Enter' });
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(screen.getByTestId('deal-target').textContent).toBe(`d-42#${round}`);
    }
    expect(JSON.parse(localStorage.getItem('velmora.recents.org-1') ?? '[]')).toEqual([{ type: 'deals', id: 'd-42', label: 'Сайт для Кедра' }]);

    // Opened again, the empty query lists the recent record first, tagged "Недавнее".
    fireEvent.click(screen.getByRole('button', { name: /Обзор/ }));
    press('k', { ctrlKey: true });
    expect(options()[0]).toBe('Сайт для КедраНедавнее');
    fireEvent.click(screen.getAllByRole('option')[0]);
    expect(screen.getByTestId('deal-target').textContent).toBe('d-42#3');
  });

  it('keys move the selection within the list; a one-character query lists commands only', () => {
    renderLayout();
    press('k', { ctrlKey: true });
    const selected = () => screen.getAllByRole('option').findIndex((option) => option.getAttribute('aria-selected') === 'true');
    expect(selected()).toBe(0);
    fireEvent.keyDown(input(), { key: 'ArrowUp' });
    expect(selected()).toBe(0);
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    expect(selected()).toBe(2);
    // A shorter list than the selected position selects the first entry.
    fireEvent.change(input(), { target: { value: 'ё' } });
    expect(options()).toEqual(['Переключить темуКоманда']);
    expect(selected()).toBe(0);
    fireEvent.change(input(), { target: { value: 'ж' } });
    expect(screen.getByText('Введите минимум 2 символа для поиска записей.')).toBeTruthy();
  });

  it('a create command closes the palette and opens quick create with the focus in its first field', () => {
    renderLayout();
    press('k', { ctrlKey: true });
    fireEvent.change(input(), { target: { value: 'new deal' } });
    expect(options()).toEqual(['Новая сделкаКоманда']);
    fireEvent.keyDown(input(), { key: 'Enter' });
    const dialog = screen.getByRole('dialog', { name: 'Новая сделка' });
    expect(document.activeElement).toBe(within(dialog).getByPlaceholderText('Название'));
  });

  it('runs commands: navigation and the theme', () => {
    document.documentElement.classList.add('dark');
    const themeEvents = vi.fn();
    window.addEventListener(THEME_EVENT, themeEvents);
    renderLayout();
    press('k', { ctrlKey: true });
    fireEvent.change(input(), { target: { value: 'Перейти: Счета' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(currentSection()).toBe('invoices');

    press('k', { ctrlKey: true });
    fireEvent.change(input(), { target: { value: 'тема' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(localStorage.getItem('velmora.theme')).toBe('light');
    expect(themeEvents).toHaveBeenCalledTimes(1);
    // The header's toggle follows: a moon while light.
    expect(screen.getByRole('button', { name: 'Переключить тему' })).toBeTruthy();
    window.removeEventListener(THEME_EVENT, themeEvents);
  });
});

describe('quick create', () => {
  it('Enter makes the task, says so and opens the tasks section', async () => {
    const success = vi.spyOn(await import('../../ui').then((ui) => ui.toast), 'success');
    renderLayout();
    press('n');
    const dialog = screen.getByRole('dialog', { name: 'Новая задача' });
    const create = within(dialog).getByRole('button', { name: 'Создать' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(within(dialog).getByPlaceholderText('Название'), { target: { value: '  Позвонить в Кедр ' } });
    fireEvent.submit(within(dialog).getByPlaceholderText('Название'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(success).toHaveBeenCalledWith('Новая задача — создано');
    expect(currentSection()).toBe('tasks');
    expect(await db.getAll('SELECT title, status, priority FROM "Task"')).toEqual([{ title: 'Позвонить в Кедр', status: 'TODO', priority: 'MEDIUM' }]);
  });

  it('a deal without a default pipeline says "Нет воронки по умолчанию", writes nothing and stays open', async () => {
    const error = vi.spyOn(await import('../../ui').then((ui) => ui.toast), 'error');
    localStorage.setItem('velmora.tab', 'deals');
    renderLayout();
    press('n');
    const dialog = screen.getByRole('dialog', { name: 'Новая сделка' });
    fireEvent.change(within(dialog).getByPlaceholderText('Название'), { target: { value: 'Сайт' } });
    fireEvent.change(within(dialog).getByPlaceholderText('Бюджет, ₽ (необязательно)'), { target: { value: '1 500,50' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Нет воронки по умолчанию'));
    expect(screen.getByRole('dialog', { name: 'Новая сделка' })).toBeTruthy();
    expect(await db.getAll('SELECT id FROM "Deal"')).toEqual([]);
  });

  it('a deal goes into the default pipeline\'s first stage, owned by the session user', async () => {
    await db.execute('INSERT INTO "Pipeline" (id, name, "isDefault", "organizationId") VALUES (?, ?, ?, ?)', ['pl-2', 'Вторая', 0, 'org-1']);
    await db.execute('INSERT INTO "Pipeline" (id, name, "isDefault", "organizationId") VALUES (?, ?, ?, ?)', ['pl-1', 'Основная', 1, 'org-1']);
    for (const [id, pipelineId, order] of [['st-b', 'pl-1', 2], ['st-a', 'pl-1', 1], ['st-x', 'pl-2', 0]] as const) {
      await db.execute('INSERT INTO "Stage" (id, name, "pipelineId", "order") VALUES (?, ?, ?, ?)', [id, id, pipelineId, order]);
    }
    localStorage.setItem('velmora.tab', 'deals');
    renderLayout();
    press('n');
    const dialog = screen.getByRole('dialog', { name: 'Новая сделка' });
    fireEvent.change(within(dialog).getByPlaceholderText('Название'), { target: { value: 'Сайт' } });
    fireEvent.change(within(dialog).getByPlaceholderText('Бюджет, ₽ (необязательно)'), { target: { value: '1 500,50' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Создать' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await db.getAll('SELECT title, budget, "pipelineId", "stageId", "ownerId", "organizationId" FROM "Deal"')).toEqual([
      { title: 'Сайт', budget: 1500.5, pipelineId: 'pl-1', stageId: 'st-a', ownerId: 'u-1', organizationId: 'org-1' },
    ]);
  });
});

describe('sidebar', () => {
  it('counts overdue top-level tasks ("99+" above 99) and new leads, with no badge at 0', async () => {
    const yesterday = new Date(Date.now() - 36 * 3600_000).toISOString();
    const tomorrow = new Date(Date.now() + 36 * 3600_000).toISOString();
    await db.writeTransaction(async (tx) => {
      for (let i = 0; i < 150; i++) {
        await tx.execute('INSERT INTO "Task" (id, title, status, "dueDate") VALUES (?, ?, ?, ?)', [`t-${i}`, `Задача ${i}`, 'TODO', yesterday]);
      }
      await tx.execute('INSERT INTO "Task" (id, title, status, "dueDate", "parentId") VALUES (?, ?, ?, ?, ?)', ['sub', 'Подзадача', 'TODO', yesterday, 't-0']);
    });
    renderLayout();
    const sidebar = () => document.querySelector('[data-slot="sidebar"]') as HTMLElement;
    const badgeOf = (name: RegExp) => within(sidebar()).getByRole('button', { name }).querySelector('[data-slot="attention-count"]')?.textContent ?? null;
    await waitFor(() => expect(badgeOf(/^Задачи/)).toBe('99+'));
    expect(badgeOf(/^Лиды/)).toBeNull();

    // Down to 99: done, not yet due, and without a due date do not count.
    await db.execute('UPDATE "Task" SET status = ? WHERE id IN (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', ['DONE', ...Array.from({ length: 10 }, (_, i) => `t-${i}`)]);
    await db.execute('UPDATE "Task" SET "dueDate" = ? WHERE id IN (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', [tomorrow, ...Array.from({ length: 10 }, (_, i) => `t-${10 + i}`)]);
    await db.execute('UPDATE "Task" SET "dueDate" = NULL WHERE id IN (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', Array.from({ length: 31 }, (_, i) => `t-${20 + i}`));
    await db.execute('INSERT INTO "Lead" (id, name, status) VALUES (?, ?, ?), (?, ?, ?)', ['l-1', 'Ольга', 'NEW', 'l-2', 'Игорь', 'CONTACTED']);
    await waitFor(() => expect(badgeOf(/^Задачи/)).toBe('99'));
    await waitFor(() => expect(badgeOf(/^Лиды/)).toBe('1'));
  });

  it('shows the workspace and the user at the foot, the brand at the top', async () => {
    renderLayout();
    expect(screen.getByText('Velmora AI CRM')).toBeTruthy();
    expect(document.querySelector('[data-slot="workspace-name"]')?.textContent).toBe('Студия «Кедр»');
    expect(document.querySelector('[data-slot="user-name"]')?.textContent).toBe('Анна Соколова');
    act(() => setSession('token-1', { ...anna, name: '' }));
    expect(document.querySelector('[data-slot="user-name"]')?.textContent).toBe('anna@kedr.example');
  });
});

describe('header', () => {
  it('sign-out asks first, names the e-mail, and "Выйти" ends the session', () => {
    renderLayout();
    fireEvent.click(screen.getByRole('button', { name: 'Выйти' }));
    const dialog = screen.getByRole('dialog', { name: 'Выйти из аккаунта?' });
    expect(within(dialog).getByText(/^anna@kedr\.example\. Локальные данные останутся на устройстве/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Отмена' }));
    expect(getToken()).toBe('token-1');

    fireEvent.click(screen.getByRole('button', { name: 'Выйти' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Выйти' }));
    expect(getToken()).toBeNull();
  });

  it('the theme toggle switches the class, the stored theme and its own icon', () => {
    localStorage.setItem('velmora.theme', 'light');
    document.documentElement.classList.remove('dark');
    renderLayout();
    const toggle = screen.getByRole('button', { name: 'Переключить тему' });
    expect(toggle.querySelector('.lucide-moon')).not.toBeNull();
    fireEvent.click(toggle);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(localStorage.getItem('velmora.theme')).toBe('dark');
    expect(toggle.querySelector('.lucide-sun')).not.toBeNull();
    clearSession();
  });
});
