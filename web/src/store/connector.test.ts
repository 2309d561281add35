// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestServer, type TestServer } from '../lib/testServer';
import { clearSession, getToken, setSession } from '../session/session';
import { toast } from '../ui';
import { createConnector, type UploadSource } from './connector';
import type { CrudEntry } from './database';

// The upload queue is the native replication client's; here a small in-memory queue stands in
// for it, with the same contract: the oldest transaction, and `complete` removing exactly it.
function queueOf(...transactions: CrudEntry[][]): UploadSource & { pending: CrudEntry[][] } {
  const pending = transactions.map((entries) => [...entries]);
  return {
    pending,
    async getNextCrudTransaction() {
      const first = pending[0];
      if (!first) return null;
      return {
        transactionId: first[0].transactionId,
        crud: first,
        complete: async () => {
          pending.splice(pending.indexOf(first), 1);
        },
      };
    },
  };
}

const user = { id: 'u-1', email: 'anna@velmora.test', name: 'Анна', organizationId: 'org-1', organizationName: 'Альфа', role: 'OWNER' };
let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
  vi.stubEnv('VITE_VELMORA_SYNC_ENDPOINT', 'http://127.0.0.1:9/powersync//');
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
});

beforeEach(() => {
  server.requests.length = 0;
  setSession('token-1', user);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('fetchCredentials', () => {
  it('gives the sync endpoint without trailing slashes and the token from the server', async () => {
    server.answer(() => ({ status: 200, body: { token: 'jwt-1' } }));
    await expect(createConnector().fetchCredentials()).resolves.toEqual({ endpoint: 'http://127.0.0.1:9/powersync', token: 'jwt-1' });
    expect(server.requests[0].path).toBe('/api/powersync/token');
    expect(server.requests[0].headers.authorization).toBe('Bearer token-1');
  });

  it('401 clears the session and fails with "Сессия истекла"', async () => {
    server.answer(() => ({ status: 401, body: { error: 'expired' } }));
    await expect(createConnector().fetchCredentials()).rejects.toThrow('Сессия истекла');
    expect(getToken()).toBeFalsy();
  });

  it('another error status fails with "token endpoint: {status}" and keeps the session', async () => {
    server.answer(() => ({ status: 503 }));
    await expect(createConnector().fetchCredentials()).rejects.toThrow('token endpoint: 503');
    expect(getToken()).toBe('token-1');
  });

  it('without a session fails with "Не авторизован" and asks nothing', async () => {
    clearSession();
    await expect(createConnector().fetchCredentials()).rejects.toThrow('Не авторизован');
    expect(server.requests).toHaveLength(0);
  });
});

describe('uploadData', () => {
  const insert: CrudEntry = { clientId: 1, transactionId: 1, op: 'PUT', table: 'Task', id: 't-1', opData: { title: 'Позвонить', status: 'TODO' } };
  const update: CrudEntry = { clientId: 2, transactionId: 1, op: 'PATCH', table: 'Task', id: 't-1', opData: { status: 'DONE', dueDate: null } };
  const removal: CrudEntry = { clientId: 3, transactionId: 2, op: 'DELETE', table: 'Deal', id: 'd-9' };

  it('posts the oldest transaction in queue order and completes it on success', async () => {
    server.answer(() => ({ status: 200, body: {} }));
    const queue = queueOf([insert, update], [removal]);
    await createConnector().uploadData(queue);
    expect(server.requests).toHaveLength(1);
    const [request] = server.requests;
    expect(request.path).toBe('/api/powersync/write');
    expect(request.headers.authorization).toBe('Bearer token-1');
    expect(request.headers['content-type']).toBe('application/json');
    expect(JSON.parse(request.body)).toEqual({
      ops: [
        { op: 'PUT', table: 'Task', id: 't-1', data: { title: 'Позвонить', status: 'TODO' } },
        { op: 'PATCH', table: 'Task', id: 't-1', data: { status: 'DONE', dueDate: null } },
      ],
    });
    expect(queue.pending).toEqual([[removal]]);

    await createConnector().uploadData(queue);
    expect(JSON.parse(server.requests[1].body)).toEqual({ ops: [{ op: 'DELETE', table: 'Deal', id: 'd-9', data: null }] });
    expect(queue.pending).toEqual([]);
  });

  it('does nothing without a session or with an empty queue', async () => {
    const queue = queueOf([insert]);
    clearSession();
    await createConnector().uploadData(queue);
    setSession('token-1', user);
    await createConnector().uploadData(queueOf());
    expect(server.requests).toHaveLength(0);
    expect(queue.pending).toHaveLength(1);
  });

  it('a refused upload stays queued and fails with "write API: {status}"; three refusals within 15 s show one toast', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-03-01T10:00:00Z'));
    const error = vi.spyOn(toast, 'error');
    server.answer(() => ({ status: 500, body: { error: 'boom' } }));
    const queue = queueOf([insert]);
    const connector = createConnector();

    for (const secondsLater of [0, 5, 14.9]) {
      vi.setSystemTime(new Date(Date.parse('2025-03-01T10:00:00Z') + secondsLater * 1000));
      await expect(connector.uploadData(queue)).rejects.toThrow('write API: 500');
    }
    expect(queue.pending).toHaveLength(1);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Не удалось синхронизировать изменения', {
      description: 'Сервер ответил 500. Правки сохранены локально и будут отправлены повторно.',
    });

    // 15 s after the first toast, the next refusal is shown again.
    vi.setSystemTime(new Date(Date.parse('2025-03-01T10:00:15Z')));
    server.answer(() => ({ status: 403 }));
    await expect(connector.uploadData(queue)).rejects.toThrow('write API: 403');
    expect(error).toHaveBeenCalledTimes(2);
    expect(error.mock.calls[1][1]).toEqual({ description: 'Сервер ответил 403. Правки сохранены локально и будут отправлены повторно.' });
  });

  it('an unreachable server fails with the network error and no toast', async () => {
    const gone = await startTestServer();
    await gone.close();
    vi.stubEnv('VITE_VELMORA_SERVER_URL', gone.url);
    const error = vi.spyOn(toast, 'error');
    const queue = queueOf([insert]);
    try {
      await expect(createConnector().uploadData(queue)).rejects.toThrow(TypeError);
    } finally {
      vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
    }
    expect(error).not.toHaveBeenCalled();
    expect(queue.pending).toHaveLength(1);
  });
});
