import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { seedRows } from '../../test/renderSection';
import { openDatabase, type Database } from '../../store/database';
import { appSchema } from '../../store/databaseSchema';
import { ConversionError, convertLead, findDuplicates, importLeads, leadListSql, setLeadsStatus } from './leads.queries';
import { ALL } from './leads.logic';

const NOW = '2026-12-15T10:00:00.000Z';
const USER = { id: 'u-1', name: 'Анна', email: 'anna@kedr.example' };

describe('leads on the real store', () => {
  let host: HostTransport;
  let db: Database;
  let n = 0;
  let queued = 0;
  /** Upload-queue entries (one per row written) added since the seed. */
  const added = async () => (await db.getUploadQueueStats()).count - queued;
  const ids = () => `id-${++n}`;

  beforeAll(() => {
    host = startStoreHost();
  });
  afterAll(async () => host.close());
  beforeEach(async () => {
    db = openDatabase(`leads-${++n}.db`, appSchema, { transport: host });
    await seedRows(db, {
      Pipeline: [{ id: 'p-def', name: 'Основная', isDefault: 1, order: 0 }, { id: 'p-2', name: 'Другая', isDefault: 0, order: 1 }],
      Stage: [
        { id: 's-2', name: 'Вторая', order: 2, pipelineId: 'p-def' },
        { id: 's-1', name: 'Первая', order: 1, pipelineId: 'p-def' },
        { id: 's-x', name: 'Чужая', order: 0, pipelineId: 'p-2' },
      ],
      Contact: [{ id: 'c-anna', firstName: 'Анна', email: 'Anna@Kedr.ru', phone: '+79123456789' }],
      Lead: [
        { id: 'l-web', name: 'Анна Мария Иванова', email: 'anna@kedr.ru', source: 'WEBSITE', status: 'NEW', message: 'Нужен сайт', organizationId: 'org', createdAt: NOW },
        { id: 'l-phone', name: null, phone: '+79123456789', campaign: 'Весна', source: 'EMAIL', status: 'REJECTED', organizationId: 'org', ownerId: 'u-9', createdAt: NOW },
        { id: 'l-done', name: 'Готов', status: 'CONVERTED', convertedDealId: 'd-old', createdAt: NOW },
      ],
    });
    await (await db.getNextCrudTransaction())?.complete(); // the seed, as if uploaded
    queued = (await db.getUploadQueueStats()).count;
  });

  it('converts in one transaction: deal in the first stage of the default pipeline, a new contact when the e-mail matches only in case, the lead marked, the feed entry', async () => {
    const result = await convertLead(db, 'l-web', USER, NOW, ids);
    expect(result.alreadyConverted).toBe(false);
    const [deal] = await db.getAll<Record<string, unknown>>('SELECT * FROM "Deal"');
    expect(deal).toMatchObject({ id: result.dealId, title: 'Анна Мария Иванова', description: 'Нужен сайт', budget: 0, budgetCurrency: 'RUB', pipelineId: 'p-def', stageId: 's-1', ownerId: 'u-1', organizationId: 'org' });
    const contact = await db.getOptional<Record<string, unknown>>('SELECT * FROM "Contact" WHERE id = ?', [deal.contactId as string]);
    expect(contact).toMatchObject({ firstName: 'Анна', lastName: 'Мария Иванова', email: 'anna@kedr.ru' }); // exact comparison: a new contact
    expect(await db.getOptional('SELECT status, "convertedDealId", "contactId" FROM "Lead" WHERE id = ?', ['l-web'])).toEqual({
      status: 'CONVERTED',
      convertedDealId: result.dealId,
      contactId: deal.contactId,
    });
    expect(await db.getAll('SELECT type, message, "authorName", "dealId" FROM "DealActivity"')).toEqual([
      { type: 'CREATED', message: 'Сделка создана из лида · Лид', authorName: 'Анна', dealId: result.dealId },
    ]);
    expect(await added()).toBe(4);
    const queuedTransaction = await db.getNextCrudTransaction();
    expect(queuedTransaction?.crud.map((entry) => `${entry.op} ${entry.table}`)).toEqual(['PUT Contact', 'PUT Deal', 'PATCH Lead', 'PUT DealActivity']);
  });

  it('reuses the contact whose phone equals the lead\'s, names the deal by campaign, and keeps the lead\'s owner', async () => {
    const { dealId } = await convertLead(db, 'l-phone', USER, NOW, ids);
    expect(await db.getOptional('SELECT title, "contactId", "ownerId" FROM "Deal" WHERE id = ?', [dealId])).toEqual({
      title: 'Лид из кампании «Весна»',
      contactId: 'c-anna',
      ownerId: 'u-9',
    });
    expect(await db.getAll('SELECT message FROM "DealActivity"')).toEqual([{ message: 'Сделка создана из лида · Email' }]);
  });

  it('an already converted lead writes nothing; failures write nothing and say why', async () => {
    expect(await convertLead(db, 'l-done', USER, NOW, ids)).toEqual({ dealId: 'd-old', alreadyConverted: true });
    await expect(convertLead(db, 'l-missing', USER, NOW, ids)).rejects.toThrow('Лид не найден');
    await expect(convertLead(db, 'l-web', null, NOW, ids)).rejects.toThrow('Не определён владелец сделки');
    await db.execute('UPDATE "Pipeline" SET "isDefault" = 0');
    queued = (await db.getUploadQueueStats()).count;
    await expect(convertLead(db, 'l-web', USER, NOW, ids)).rejects.toBeInstanceOf(ConversionError);
    expect(await db.getAll('SELECT id FROM "Deal"')).toEqual([]);
    expect(await db.getAll('SELECT id FROM "Contact"')).toEqual([{ id: 'c-anna' }]);
    expect(await added()).toBe(0);
  });

  it('the duplicate check finds leads (NEW or QUALIFIED only) and contacts by e-mail in any case or by ten digits', async () => {
    const hits = await findDuplicates(db, { email: 'ANNA@KEDR.RU', phone: null });
    expect(hits.map((hit) => `${hit.kind}:${hit.label}`)).toEqual(['Лид:Анна Мария Иванова', 'Контакт:Анна']);
    const byPhone = await findDuplicates(db, { email: null, phone: '9123456789' });
    expect(byPhone.map((hit) => hit.kind)).toEqual(['Контакт']); // the REJECTED lead with that phone is not offered
  });

  it('the list filters in SQL, Cyrillic without regard to case; bulk status and import write every row', async () => {
    const listed = async (search: string, status = ALL) => {
      const { sql, params } = leadListSql({ search, status, campaign: ALL });
      return (await db.getAll<{ id: string }>(sql, params)).map((row) => row.id).sort();
    };
    expect(await listed('МАРИЯ')).toEqual(['l-web']);
    expect(await listed('', 'REJECTED')).toEqual(['l-phone']);
    expect(await setLeadsStatus(db, ['l-web', 'l-phone'], 'QUALIFIED', NOW)).toBe(2);
    expect(await listed('', 'QUALIFIED')).toEqual(['l-phone', 'l-web']);
    expect(await importLeads(db, [{ name: 'Новый', email: null, phone: null, message: null }, { name: null, email: 'x@y.ru', phone: null, message: null }], NOW, ids)).toBe(2);
    expect(await db.getAll(`SELECT source, status FROM "Lead" WHERE "createdAt" = ? AND id LIKE 'id-%'`, [NOW])).toEqual([
      { source: 'OTHER', status: 'NEW' },
      { source: 'OTHER', status: 'NEW' },
    ]);
    expect(await added()).toBe(4); // two status changes, two new leads
  });
});
