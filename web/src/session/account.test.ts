// @vitest-environment jsdom
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestServer, type ScriptedAnswer, type TestServer } from '../lib/testServer';
import { listWorkspaces, login, switchWorkspace, unreachableServerError } from './account';
import { clearSession, getToken, getUser, setSession } from './session';

let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', `${server.url}/`);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

beforeEach(() => {
  clearSession();
  server.requests.length = 0;
});

const user = { id: 'u-1', email: 'anna@velmora.test', name: 'Анна', organizationId: 'org-1', organizationName: 'Альфа', role: 'OWNER' };

describe('login', () => {
  it.each<[string, ScriptedAnswer, string]>([
    ['status 200 with ok false fails', { status: 200, body: { ok: false } }, 'Ошибка входа'],
    ['ok true with status 500 fails', { status: 500, body: { ok: true, token: 't', user } }, 'Ошибка входа'],
    ['a body that is not JSON fails', { status: 502, body: '<html>Bad Gateway</html>' }, 'Ошибка входа'],
    ['a JSON body that is not an object fails', { status: 200, body: [1, 2] }, 'Ошибка входа'],
    ['"Invalid credentials" is said in Russian', { status: 401, body: { ok: false, error: 'Invalid credentials' } }, 'Неверная почта или пароль'],
    ['another refusal shows the server\'s own text', { status: 403, body: { error: 'Account disabled' } }, 'Account disabled'],
    ['throttled sign-in (429) is said in Russian', { status: 429, body: { ok: false, error: 'Too many attempts' } }, 'Слишком много попыток входа. Подождите немного и попробуйте снова'],
    ['a busy server (503) is said in Russian', { status: 503, body: { ok: false, error: 'Busy, try again shortly' } }, 'Сервер занят. Попробуйте войти через несколько секунд'],
    ['ok true without a token fails', { status: 200, body: { ok: true, user } }, 'Ошибка входа'],
  ])('%s', async (_case, answer, message) => {
    server.answer(() => answer);
    await expect(login('anna@velmora.test', 'secret')).rejects.toThrow(message);
    expect(getToken()).toBeNull();
  });

  it('posts the e-mail trimmed and the password untouched, then holds the session', async () => {
    server.answer(() => ({ status: 200, body: { ok: true, token: 'token-1', user } }));
    await expect(login('  anna@velmora.test \t', '  pass word ')).resolves.toEqual(user);
    const [request] = server.requests;
    expect(request.method).toBe('POST');
    expect(request.path).toBe('/api/desktop/login');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBeUndefined();
    expect(JSON.parse(request.body)).toEqual({ email: 'anna@velmora.test', password: '  pass word ' });
    expect(getToken()).toBe('token-1');
    expect(getUser()).toEqual(user);
  });

  it('a server that cannot be reached says so in Russian, followed by the web view\'s own text', async () => {
    const gone = await startTestServer();
    await gone.close();
    vi.stubEnv('VITE_VELMORA_SERVER_URL', gone.url);
    try {
      const failure = await login('anna@velmora.test', 'secret').catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(Error);
      // The engine's own text differs between engines ("fetch failed", "Load failed"); it is kept as it is.
      expect((failure as Error).message).toMatch(/^Не удалось связаться с сервером \(.+\)$/);
      expect(getToken()).toBeNull();
    } finally {
      vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
    }
  });

  it.each([
    [new TypeError('Load failed'), 'Не удалось связаться с сервером (Load failed)'],
    [new TypeError(''), 'Не удалось связаться с сервером'],
    ['offline', 'Не удалось связаться с сервером (offline)'],
    [undefined, 'Не удалось связаться с сервером'],
  ])('the failure %o reads as %s', (failure, message) => {
    expect(unreachableServerError(failure).message).toBe(message);
  });
});

describe('listWorkspaces', () => {
  it('without a session gives the empty list and sends nothing', async () => {
    await expect(listWorkspaces()).resolves.toEqual([]);
    expect(server.requests).toHaveLength(0);
  });

  it.each<[string, ScriptedAnswer, unknown]>([
    ['reads the entries, keeping userId and organizationName', { status: 200, body: { workspaces: [{ userId: 'u-1', organizationName: 'Альфа', extra: 1 }, { userId: 'u-2' }, 'junk'] } }, [{ userId: 'u-1', organizationName: 'Альфа' }, { userId: 'u-2', organizationName: '' }]],
    ['a body without an array gives the empty list', { status: 200, body: { workspaces: 'none' } }, []],
    ['a body that is not JSON gives the empty list', { status: 200, body: 'oops' }, []],
  ])('%s', async (_case, answer, expected) => {
    setSession('token-1', user);
    server.answer(() => answer);
    await expect(listWorkspaces()).resolves.toEqual(expected);
    expect(server.requests[0].headers.authorization).toBe('Bearer token-1');
    expect(server.requests[0].path).toBe('/api/desktop/workspaces');
  });

  it('a status outside 2xx fails with "workspaces: {status}"', async () => {
    setSession('token-1', user);
    server.answer(() => ({ status: 503, body: { workspaces: [] } }));
    await expect(listWorkspaces()).rejects.toThrow('workspaces: 503');
  });
});

describe('switchWorkspace', () => {
  it('without a session fails with "Не авторизован" and sends nothing', async () => {
    await expect(switchWorkspace('u-2')).rejects.toThrow('Не авторизован');
    expect(server.requests).toHaveLength(0);
  });

  it.each<[string, ScriptedAnswer, string]>([
    ['"Not linked" is said in Russian', { status: 403, body: { ok: false, error: 'Not linked' } }, 'Нет доступа к этому пространству'],
    ['another refusal shows the server\'s text', { status: 400, body: { error: 'userId required' } }, 'userId required'],
    ['a refusal without text has the default message', { status: 500, body: 'Internal' }, 'Не удалось переключить пространство'],
    ['ok false with status 200 fails', { status: 200, body: { ok: false, token: 't', user } }, 'Не удалось переключить пространство'],
  ])('%s', async (_case, answer, message) => {
    setSession('token-1', user);
    server.answer(() => answer);
    await expect(switchWorkspace('u-2')).rejects.toThrow(message);
    expect(getToken()).toBe('token-1');
  });

  it('posts the user id with the token and takes the new session', async () => {
    setSession('token-1', user);
    const other = { ...user, id: 'u-2', organizationId: 'org-2', organizationName: 'Бета' };
    server.answer(() => ({ status: 200, body: { ok: true, token: 'token-2', user: other } }));
    await expect(switchWorkspace('u-2')).resolves.toEqual(other);
    const [request] = server.requests;
    expect(request.path).toBe('/api/desktop/switch');
    expect(request.headers.authorization).toBe('Bearer token-1');
    expect(JSON.parse(request.body)).toEqual({ userId: 'u-2' });
    expect(getToken()).toBe('token-2');
    expect(getUser()).toEqual(other);
  });
});
