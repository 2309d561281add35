// The leads section's SQL: the windowed list and its counts, the writes of the list and the
// editor, the duplicate reads, and conversion into a contact and a deal in one transaction.

import { bulkDelete, bulkUpdate } from '../../frame/collection';
import { containsLike, type SearchSelectSql } from '../../frame/collection/SearchSelect';
import { leadSourceFeedLabel } from '../../lib/labels';
import type { SessionUser } from '../../session/session';
import type { Database, Transaction } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import {
  contactHit,
  contactNames,
  conversionTitle,
  duplicateCondition,
  leadFilterSql,
  leadHit,
  type DuplicateHit,
  type DuplicateKeys,
  type ImportedLead,
  type LeadFilters,
} from './leads.logic';

const LIST_COLUMNS = `l.id, l.name, l.email, l.phone, l.source, l.status, l.message, l.score, l.campaign, l."convertedDealId",
  NULLIF(TRIM(COALESCE(c."firstName", '') || ' ' || COALESCE(c."lastName", '')), '') AS "contactName"`;

/** The listed leads, newest first, for the windowed list (which adds LIMIT and OFFSET). */
export function leadListSql(filters: LeadFilters): { sql: string; countSql: string; params: string[] } {
  const { where, params } = leadFilterSql(filters);
  return {
    sql: `SELECT ${LIST_COLUMNS} FROM "Lead" l LEFT JOIN "Contact" c ON c.id = l."contactId" ${where}
      ORDER BY l."createdAt" DESC, l.id`,
    countSql: `SELECT COUNT(*) AS n FROM "Lead" l ${where}`,
    params,
  };
}

/** The ids of the listed leads, for select-all and the bulk actions. */
export function leadIdsSql(filters: LeadFilters): { sql: string; params: string[] } {
  const { where, params } = leadFilterSql(filters);
  return { sql: `SELECT l.id FROM "Lead" l ${where} ORDER BY l."createdAt" DESC, l.id`, params };
}

export const LEAD_TOTAL_SQL = 'SELECT COUNT(*) AS n FROM "Lead"';
export const CAMPAIGNS_SQL = `SELECT DISTINCT campaign FROM "Lead" WHERE campaign IS NOT NULL AND campaign != ''`;

export function useLeadTotal(): { total: number; isLoading: boolean } {
  const counted = useQuery<{ n: number }>(LEAD_TOTAL_SQL);
  return { total: Number(counted.data[0]?.n ?? 0), isLoading: counted.isLoading };
}

/** The campaigns of the filter, sorted as the user's language sorts them. */
export function useCampaigns(): string[] {
  const rows = useQuery<{ campaign: string }>(CAMPAIGNS_SQL).data;
  return rows.map((row) => row.campaign).sort((a, b) => a.localeCompare(b, 'ru'));
}

export async function readLeads(db: Pick<Database, 'getAll'>, filters: LeadFilters, ids?: ReadonlySet<string>) {
  const { sql, params } = leadListSql(filters);
  const rows = await db.getAll<Record<string, unknown> & { id: string }>(sql, params);
  return ids ? rows.filter((row) => ids.has(row.id)) : rows;
}

// ---- writes of the list ----------------------------------------------------------------------------

export async function setLeadStatus(db: Pick<Database, 'execute'>, id: string, status: string, now: string): Promise<void> {
  await db.execute('UPDATE "Lead" SET status = ?, "updatedAt" = ? WHERE id = ?', [status, now, id]);
}

/** Every selected lead to one status, in one write transaction of statements of at most 200 ids. */
export async function setLeadsStatus(db: Database, ids: readonly string[], status: string, now: string): Promise<number> {
  return bulkUpdate(db, "Lead", { status, updatedAt: now }, ids, 200);
}

export async function deleteLeads(db: Database, ids: readonly string[]): Promise<number> {
  return bulkDelete(db, 'Lead', ids, 200);
}

export async function deleteLead(db: Pick<Database, 'execute'>, id: string): Promise<void> {
  await db.execute('DELETE FROM "Lead" WHERE id = ?', [id]);
}

/** The imported leads in one write transaction, with one common instant. */
export async function importLeads(db: Database, leads: readonly ImportedLead[], now: string, newId: () => string = () => crypto.randomUUID()): Promise<number> {
  if (leads.length === 0) return 0;
  await db.writeTransaction(async (tx) => {
    for (const lead of leads) {
      await tx.execute(
        `INSERT INTO "Lead" (id, name, email, phone, message, source, status, "createdAt", "updatedAt")
         VALUES (?, ?, ?, ?, ?, 'OTHER', 'NEW', ?, ?)`,
        [newId(), lead.name, lead.email, lead.phone, lead.message, now, now],
      );
    }
  });
  return leads.length;
}

// ---- the editor --------------------------------------------------------------------------------------

export interface LeadValues {
  name: string;
  email: string;
  phone: string;
  source: string;
  status: string;
  message: string;
  contactId: string | null;
}

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export async function updateLead(db: Pick<Database, 'execute'>, id: string, values: LeadValues, now: string): Promise<void> {
  await db.execute(
    `UPDATE "Lead" SET name = ?, email = ?, phone = ?, source = ?, status = ?, message = ?, "contactId" = ?, "updatedAt" = ? WHERE id = ?`,
    [orNull(values.name), orNull(values.email), orNull(values.phone), values.source, values.status, orNull(values.message), values.contactId, now, id],
  );
}

export async function insertLead(db: Pick<Database, 'execute'>, id: string, values: LeadValues, organizationId: string, now: string): Promise<void> {
  await db.execute(
    `INSERT INTO "Lead" (id, name, email, phone, source, status, message, "contactId", "organizationId", "createdAt", "updatedAt")
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [id, orNull(values.name), orNull(values.email), orNull(values.phone), values.source, values.status, orNull(values.message), values.contactId, organizationId, now, now],
  );
}

// A contact as the editor's select names it: "first last · company", the company left out when
// there is none.
const CONTACT_NAME = `TRIM(COALESCE(ct."firstName", '') || ' ' || COALESCE(ct."lastName", ''))`;
const CONTACT_LABEL = `CASE WHEN co.name IS NOT NULL AND co.name != '' THEN ${CONTACT_NAME} || ' · ' || co.name ELSE ${CONTACT_NAME} END`;
const CONTACT_FROM = `FROM "Contact" ct LEFT JOIN "Company" co ON co.id = ct."companyId"`;

/** The contacts whose label holds the typed text, by name (a search select adds the LIMIT). */
export function contactOptions(text: string): SearchSelectSql {
  return {
    sql: `SELECT ct.id AS value, ${CONTACT_LABEL} AS label ${CONTACT_FROM}
      WHERE ? = '' OR ${CONTACT_LABEL} LIKE ? ESCAPE '\\'
      ORDER BY ct."firstName" COLLATE NOCASE ASC, ct."lastName" COLLATE NOCASE ASC, ct.id`,
    params: [text, containsLike(text)],
  };
}

export const CONTACT_LABEL_SQL = `SELECT ${CONTACT_LABEL} AS label ${CONTACT_FROM} WHERE ct.id = ?`;

export const EDITOR_LEAD_SQL = 'SELECT name, email, phone, source, status, message, "contactId" FROM "Lead" WHERE id = ?';
export const USER_WORKSPACE_SQL = 'SELECT "organizationId" FROM "User" WHERE id = ?';

/** The leads (NEW or QUALIFIED) and contacts that look like the typed e-mail or phone: leads first, six at most. */
export async function findDuplicates(db: Pick<Database, 'getAll'>, keys: DuplicateKeys): Promise<DuplicateHit[]> {
  const condition = duplicateCondition(keys);
  if (!condition) return [];
  const leads = await db.getAll<{ name: string | null; email: string | null; phone: string | null }>(
    `SELECT name, email, phone FROM "Lead" WHERE status IN ('NEW', 'QUALIFIED') AND ${condition.where} LIMIT 5`,
    condition.params,
  );
  const contacts = await db.getAll<{ firstName: string | null; lastName: string | null; email: string | null; phone: string | null }>(
    `SELECT "firstName", "lastName", email, phone FROM "Contact" WHERE ${condition.where} LIMIT 5`,
    condition.params,
  );
  return [...leads.map(leadHit), ...contacts.map(contactHit)].slice(0, 6);
}

// ---- conversion ----------------------------------------------------------------------------------------

export class ConversionError extends Error {}

export interface ConversionResult {
  dealId: string;
  alreadyConverted: boolean;
}

interface ConvertedLead {
  id: string;
  name: string | null;
  email: string | null;
  phone: string | null;
  message: string | null;
  source: string | null;
  campaign: string | null;
  status: string | null;
  convertedDealId: string | null;
  ownerId: string | null;
  organizationId: string | null;
}

/**
 * Turns a lead into a deal in the first stage of the default pipeline, finding or making its
 * contact, marking the lead converted and writing the deal's first feed entry — all in one write
 * transaction, whose reads go through the transaction too, so another write cannot slip between
 * the check and the change.
 */
export async function convertLead(
  db: Database,
  leadId: string,
  user: Pick<SessionUser, 'id' | 'name' | 'email'> | null,
  now: string = new Date().toISOString(),
  newId: () => string = () => crypto.randomUUID(),
): Promise<ConversionResult> {
  return db.writeTransaction(async (tx: Transaction) => {
    const lead = await tx.getOptional<ConvertedLead>(
      `SELECT id, name, email, phone, message, source, campaign, status, "convertedDealId", "ownerId", "organizationId" FROM "Lead" WHERE id = ?`,
      [leadId],
    );
    if (!lead) throw new ConversionError('Лид не найден');
    if (lead.status === 'CONVERTED' && lead.convertedDealId) return { dealId: lead.convertedDealId, alreadyConverted: true };
    const target = await tx.getOptional<{ id: string; pipelineId: string }>(
      `SELECT s.id, s."pipelineId" FROM "Stage" s JOIN "Pipeline" p ON p.id = s."pipelineId"
       WHERE p."isDefault" = 1 ORDER BY s."order" LIMIT 1`,
    );
    if (!target) throw new ConversionError('Нет воронки по умолчанию');
    const ownerId = lead.ownerId || user?.id || null;
    if (!ownerId) throw new ConversionError('Не определён владелец сделки');

    let contact: { id: string } | null = null;
    if (lead.email) contact = await tx.getOptional<{ id: string }>('SELECT id FROM "Contact" WHERE email = ? LIMIT 1', [lead.email]);
    if (!contact && lead.phone) contact = await tx.getOptional<{ id: string }>('SELECT id FROM "Contact" WHERE phone = ? LIMIT 1', [lead.phone]);
    let contactId = contact?.id ?? null;
    if (!contactId) {
      contactId = newId();
      const { firstName, lastName } = contactNames(lead.name);
      await tx.execute(
        `INSERT INTO "Contact" (id, "firstName", "lastName", email, phone, "organizationId", "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?, ?, ?)`,
        [contactId, firstName, lastName, lead.email, lead.phone, lead.organizationId, now, now],
      );
    }
    const dealId = newId();
    await tx.execute(
      `INSERT INTO "Deal" (id, title, description, budget, "budgetCurrency", "budgetOriginal", "stageChangedAt", "organizationId",
         "pipelineId", "stageId", "ownerId", "contactId", "createdAt", "updatedAt")
       VALUES (?, ?, ?, 0, 'RUB', 0, ?, ?, ?, ?, ?, ?, ?, ?)`,
      [dealId, conversionTitle(lead.name, lead.campaign), lead.message, now, lead.organizationId, target.pipelineId, target.id, ownerId, contactId, now, now],
    );
    await tx.execute(`UPDATE "Lead" SET status = 'CONVERTED', "convertedDealId" = ?, "contactId" = ?, "updatedAt" = ? WHERE id = ?`, [
      dealId,
      contactId,
      now,
      lead.id,
    ]);
    await tx.execute(
      `INSERT INTO "DealActivity" (id, type, message, "isPinned", "authorName", "organizationId", "dealId", "createdAt") VALUES (?, 'CREATED', ?, 0, ?, ?, ?, ?)`,
      [newId(), `Сделка создана из лида · ${leadSourceFeedLabel(lead.source)}`, user?.name || user?.email || '—', lead.organizationId, dealId, now],
    );
    return { dealId, alreadyConverted: false };
  });
}
