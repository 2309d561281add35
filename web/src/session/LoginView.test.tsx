// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestServer, type TestServer } from '../lib/testServer';
import { LoginView } from './LoginView';
import { clearSession, getToken } from './session';

let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

beforeEach(() => {
  clearSession();
  server.requests.length = 0;
});

afterEach(cleanup);

function typeAndSubmit(email: string, password: string) {
  fireEvent.change(screen.getByLabelText('Почта'), { target: { value: email } });
  fireEvent.change(screen.getByLabelText('Пароль'), { target: { value: password } });
  fireEvent.submit(screen.getByRole('button', { name: 'Войти' }).closest('form')!);
}

describe('login view', () => {
  it('shows the card in order, with the e-mail field focused and offered to the password manager', () => {
    render(<LoginView />);
    expect(screen.getByRole('heading', { name: 'Velmora CRM' })).toBeTruthy();
    expect(screen.getByText('Вход в десктоп-приложение')).toBeTruthy();
    const email = screen.getByLabelText('Почта') as HTMLInputElement;
    const password = screen.getByLabelText('Пароль') as HTMLInputElement;
    expect(document.activeElement).toBe(email);
    expect([email.type, email.required, email.autocomplete]).toEqual(['email', true, 'username']);
    expect([password.type, password.required, password.autocomplete]).toEqual(['password', true, 'current-password']);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a refused sign-in shows "Неверная почта или пароль" as an alert and keeps the fields', async () => {
    server.answer(() => ({ status: 401, body: { ok: false, error: 'Invalid credentials' } }));
    render(<LoginView />);
    typeAndSubmit(' anna@velmora.test ', ' secret');
    expect((screen.getByRole('button', { name: 'Вход…' }) as HTMLButtonElement).disabled).toBe(true);
    expect((await screen.findByRole('alert')).textContent).toBe('Неверная почта или пароль');
    expect((screen.getByRole('button', { name: 'Войти' }) as HTMLButtonElement).disabled).toBe(false);
    // (An e-mail input drops surrounding blanks from its own value, as web views do.)
    expect((screen.getByLabelText('Почта') as HTMLInputElement).value).toBe('anna@velmora.test');
    expect((screen.getByLabelText('Пароль') as HTMLInputElement).value).toBe(' secret');
    expect(JSON.parse(server.requests[0].body)).toEqual({ email: 'anna@velmora.test', password: ' secret' });
  });

  it('a new attempt clears the previous error, and success sets the session', async () => {
    server.answer(() => ({ status: 500, body: 'down' }));
    render(<LoginView />);
    typeAndSubmit('anna@velmora.test', 'secret');
    expect((await screen.findByRole('alert')).textContent).toBe('Ошибка входа');

    server.answer(() => ({ status: 200, body: { ok: true, token: 'token-1', user: { id: 'u-1', organizationId: 'org-1' } } }));
    typeAndSubmit('anna@velmora.test', 'secret');
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(getToken()).toBe('token-1'));
  });
});
