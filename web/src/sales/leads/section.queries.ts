// What the leads section hands to the frame: the palette's search, quick create and the
// sidebar's new-lead counter.

import { SEARCH_HEAD, defineQuickCreate, type SectionSearch } from '../../frame/section';
import { useQuery } from '../../store/useQuery';

export const leadsSearch: SectionSearch = {
  rank: 2,
  tag: 'Лиды',
  sql: `SELECT id, COALESCE(name, email, 'Без имени') AS label, email AS secondary FROM "Lead"
    WHERE name LIKE ? OR email LIKE ? OR phone LIKE ?
    ORDER BY "createdAt" DESC, id LIMIT 5`,
  // The first SEARCH_HEAD leads newest first if five of them match, else through the index
  // (SEARCH_HEAD in frame/section.ts).
  indexed: `WITH head AS MATERIALIZED (SELECT l.id, COALESCE(l.name, l.email, 'Без имени') AS label, l.email AS secondary
      FROM (SELECT rowid FROM "Lead" INDEXED BY velmora_search_lead_order WHERE "createdAt" > ''
        ORDER BY "createdAt" DESC, id LIMIT ${SEARCH_HEAD}) h CROSS JOIN "Lead" l ON l.rowid = h.rowid
      WHERE l.name LIKE ? OR l.email LIKE ? OR l.phone LIKE ? LIMIT 5)
    SELECT * FROM head WHERE (SELECT count(*) FROM head) = 5
    UNION ALL
    SELECT * FROM (SELECT l.id, COALESCE(l.name, l.email, 'Без имени') AS label, l.email AS secondary
      FROM velmora_search_lead(velmora_search(?)) s CROSS JOIN "Lead" l ON l.rowid = s.rowid
      WHERE (SELECT count(*) FROM head) < 5 AND (l.name LIKE ? OR l.email LIKE ? OR l.phone LIKE ?)
      ORDER BY l."createdAt" DESC, l.id LIMIT 5)`,
};

export const leadsQuickCreate = defineQuickCreate<void>({
  command: { id: 'new-lead', label: 'Новый лид', keywords: 'создать добавить лид new lead' },
  form: { title: 'Новый лид', placeholder: 'Имя лида', second: { placeholder: 'Email (необязательно)', type: 'email' } },
  async create(database, { first, second, id, now }) {
    const email = second.trim();
    await database.execute(
      'INSERT INTO "Lead" (id, name, email, source, status, "createdAt", "updatedAt") VALUES (?, ?, ?, ?, ?, ?, ?)',
      [id, first.trim(), email === '' ? null : email, 'OTHER', 'NEW', now, now],
    );
  },
});

export const NEW_LEADS_SQL = `SELECT COUNT(*) AS n FROM "Lead" WHERE status = 'NEW'`;

export function useNewLeadCount(): number {
  return Number(useQuery<{ n: number }>(NEW_LEADS_SQL).data[0]?.n ?? 0);
}
