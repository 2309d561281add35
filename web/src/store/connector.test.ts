// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { startTestServer, type TestServer } from '../lib/testServer';
import { clearSession, getToken, setSession } from '../session/session';
import { onSyncNotice, type SyncNotice } from './syncNotices';

/** The notices the connector tells from now until the test ends. */
function collectNotices(): SyncNotice[] {
  const notices: SyncNotice[] = [];
  onTestFinished(onSyncNotice((notice) => notices.push(notice)));
  return notices;
}
import { startStoreHost, type HostTransport } from '../bridge/dbHostTransport';
import { createConnector } from './connector';
import { openDatabase, type Database } from './database';
import { appSchema } from './databaseSchema';
import { countRefused, dismissRefused, listRefused, retryRefused } from './refusedChanges';

// The upload queue is the native store's own (store-host): local writes are captured by its
// triggers, and a refusal moves them into its list of refused changes.
let host: HostTransport;
let files = 0;
const freshDatabase = (): Database => openDatabase(`upload-${++files}.db`, appSchema, { transport: host });
const queued = async (db: Database) => (await db.getUploadQueueStats()).count;

const user = { id: 'u-1', email: 'anna@velmora.test', name: 'Анна', organizationId: 'org-1', organizationName: 'Альфа', role: 'OWNER' };
let server: TestServer;

beforeAll(async () => {
  host = startStoreHost();
  server = await startTestServer();
  vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
  vi.stubEnv('VITE_VELMORA_SYNC_ENDPOINT', 'http://127.0.0.1:9/powersync//');
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await server.close();
  await host.close();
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
  const bodyOf = (index: number) => JSON.parse(server.requests[index].body) as { ops: unknown[] };

  it('posts the oldest transaction in queue order and completes it on success', async () => {
    const db = freshDatabase();
    await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "Task" (id, title, status) VALUES (?, ?, ?)', ['t-1', 'Позвонить', 'TODO']);
      await tx.execute('UPDATE "Task" SET status = ? WHERE id = ?', ['DONE', 't-1']);
    });
    await db.execute('DELETE FROM "Task" WHERE id = ?', ['t-1']);
    server.answer(() => ({ status: 200, body: { ok: true } }));

    await createConnector().uploadData(db);
    expect(server.requests).toHaveLength(1);
    const [request] = server.requests;
    expect(request.path).toBe('/api/powersync/write');
    expect(request.headers.authorization).toBe('Bearer token-1');
    expect(request.headers['content-type']).toBe('application/json');
    expect(bodyOf(0)).toEqual({
      ops: [
        { op: 'PUT', table: 'Task', id: 't-1', data: { title: 'Позвонить', status: 'TODO' } },
        { op: 'PATCH', table: 'Task', id: 't-1', data: { status: 'DONE' } },
      ],
    });
    expect(await queued(db)).toBe(1);

    await createConnector().uploadData(db);
    expect(bodyOf(1)).toEqual({ ops: [{ op: 'DELETE', table: 'Task', id: 't-1', data: null }] });
    expect(await queued(db)).toBe(0);
  });

  it('does nothing without a session or with an empty queue', async () => {
    const db = freshDatabase();
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
    clearSession();
    await createConnector().uploadData(db);
    setSession('token-1', user);
    await createConnector().uploadData(freshDatabase());
    expect(server.requests).toHaveLength(0);
    expect(await queued(db)).toBe(1);
  });

  it.each([500, 502, 401, 408, 429])('a temporary failure (%i) stays queued and fails with "write API: {status}"', async (status) => {
    const db = freshDatabase();
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
    server.answer(() => ({ status, body: { ok: false, error: 'later' } }));
    await expect(createConnector().uploadData(db)).rejects.toThrow(`write API: ${status}`);
    expect(await queued(db)).toBe(1);
    expect(await countRefused(db)).toBe(0);
  });

  it('temporary failures tell one notice per 15 s', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2099-03-01T10:00:00Z'));
    const notices = collectNotices();
    const db = freshDatabase();
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
    server.answer(() => ({ status: 503, body: { error: 'boom' } }));
    const connector = createConnector();
    for (const secondsLater of [0, 5, 14.9, 15]) {
      vi.setSystemTime(new Date(Date.parse('2099-03-01T10:00:00Z') + secondsLater * 1000));
      await expect(connector.uploadData(db)).rejects.toThrow('write API: 503');
    }
    expect(notices).toEqual([
      { kind: 'uploadFailed', status: 503 },
      { kind: 'uploadFailed', status: 503 },
    ]);
  });

  it.each([400, 403, 404, 413, 422])(
    'a final refusal (%i) leaves the queue for the refused list with the reason, and the next transaction goes',
    async (status) => {
      const notices = collectNotices();
      const db = freshDatabase();
      await db.writeTransaction(async (tx) => {
        await tx.execute('INSERT INTO "Pipeline" (id, name) VALUES (?, ?)', ['p-1', 'Продажи']);
        await tx.execute('INSERT INTO "Stage" (id, name, pipelineId) VALUES (?, ?, ?)', ['s-1', 'Новая', 'p-1']);
      });
      await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
      server.answer(() => ({ status, body: { ok: false, error: 'op 1: managing pipelines needs OWNER, ADMIN or MANAGER', op: 1 } }));
      await createConnector().uploadData(db);
      expect(await queued(db)).toBe(1);
      expect(notices).toEqual([{ kind: 'refused' }]);
      const [refused] = await listRefused(db);
      expect(refused).toMatchObject({
        status,
        reason: 'op 1: managing pipelines needs OWNER, ADMIN or MANAGER',
        opIndex: 1,
        opCount: 2,
        op: 'PUT',
        table: 'Stage',
        rowId: 's-1',
      });

      server.answer(() => ({ status: 200, body: { ok: true } }));
      await createConnector().uploadData(db);
      expect(bodyOf(1)).toEqual({ ops: [{ op: 'PUT', table: 'Task', id: 't-1', data: { title: 'Позвонить' } }] });
      expect(await queued(db)).toBe(0);
      expect(await countRefused(db)).toBe(1);
    },
  );

  it('a refusal without a JSON body still refuses, with no reason', async () => {
    const db = freshDatabase();
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
    server.answer(() => ({ status: 413, body: 'too large' }));
    await createConnector().uploadData(db);
    expect(await listRefused(db)).toMatchObject([{ status: 413, reason: '', opIndex: null, table: 'Task' }]);
  });

  it('"Повторить" sends the same operations again, after what was queued meanwhile; "Удалить" lets one go', async () => {
    const db = freshDatabase();
    await db.writeTransaction(async (tx) => {
      await tx.execute('INSERT INTO "ServiceItem" (id, name, price) VALUES (?, ?, ?)', ['c-1', 'Монтаж', 1500.5]);
      await tx.execute('UPDATE "ServiceItem" SET name = ? WHERE id = ?', ['Монтаж окна', 'c-1']);
    });
    await db.execute('DELETE FROM "ServiceItem" WHERE id = ?', ['c-1']);
    server.answer(() => ({ status: 403, body: { ok: false, error: 'no rights', op: 0 } }));
    await createConnector().uploadData(db);
    await createConnector().uploadData(db);
    const [second, first] = await listRefused(db);
    expect([first.opCount, second.opCount]).toEqual([2, 1]);
    const refusedBody = bodyOf(0);

    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-9', 'Позже']);
    await retryRefused(db, first.txId);
    await dismissRefused(db, second.txId);
    expect(await countRefused(db)).toBe(0);
    expect(await queued(db)).toBe(3);

    server.answer(() => ({ status: 200, body: { ok: true } }));
    await createConnector().uploadData(db);
    await createConnector().uploadData(db);
    expect(bodyOf(2)).toEqual({ ops: [{ op: 'PUT', table: 'Task', id: 't-9', data: { title: 'Позже' } }] });
    expect(bodyOf(3)).toEqual(refusedBody);
    expect(await queued(db)).toBe(0);
  });

  it('an unreachable server fails with the network error and no notice', async () => {
    const gone = await startTestServer();
    await gone.close();
    vi.stubEnv('VITE_VELMORA_SERVER_URL', gone.url);
    const notices = collectNotices();
    const db = freshDatabase();
    await db.execute('INSERT INTO "Task" (id, title) VALUES (?, ?)', ['t-1', 'Позвонить']);
    try {
      await expect(createConnector().uploadData(db)).rejects.toThrow(TypeError);
    } finally {
      vi.stubEnv('VITE_VELMORA_SERVER_URL', server.url);
    }
    expect(notices).toEqual([]);
    expect(await queued(db)).toBe(1);
  });
});
