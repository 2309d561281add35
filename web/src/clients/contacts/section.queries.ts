// The palette's search of this section.

import { SEARCH_HEAD, type SectionSearch } from '../../frame/section';

export const contactsSearch: SectionSearch = {
  rank: 5,
  tag: 'Контакты',
  sql: `SELECT id,
      CASE WHEN "firstName" IS NULL THEN NULL ELSE TRIM("firstName" || ' ' || COALESCE("lastName", '')) END AS label,
      email AS secondary FROM "Contact"
    WHERE "firstName" LIKE ? OR "lastName" LIKE ? OR email LIKE ? OR phone LIKE ?
    ORDER BY "firstName" COLLATE NOCASE, "lastName" COLLATE NOCASE, id LIMIT 5`,
  // The first SEARCH_HEAD contacts by name if five of them match, else through the index
  // (SEARCH_HEAD in frame/section.ts).
  indexed: `WITH head AS MATERIALIZED (SELECT c.id,
        CASE WHEN c."firstName" IS NULL THEN NULL ELSE TRIM(c."firstName" || ' ' || COALESCE(c."lastName", '')) END AS label,
        c.email AS secondary
      FROM (SELECT rowid FROM "Contact" ORDER BY "firstName" COLLATE NOCASE, "lastName" COLLATE NOCASE, id LIMIT ${SEARCH_HEAD}) h
        CROSS JOIN "Contact" c ON c.rowid = h.rowid
      WHERE c."firstName" LIKE ? OR c."lastName" LIKE ? OR c.email LIKE ? OR c.phone LIKE ? LIMIT 5)
    SELECT * FROM head WHERE (SELECT count(*) FROM head) = 5
    UNION ALL
    SELECT * FROM (SELECT c.id,
        CASE WHEN c."firstName" IS NULL THEN NULL ELSE TRIM(c."firstName" || ' ' || COALESCE(c."lastName", '')) END AS label,
        c.email AS secondary
      FROM velmora_search_contact(velmora_search(?)) s CROSS JOIN "Contact" c ON c.rowid = s.rowid
      WHERE (SELECT count(*) FROM head) < 5
        AND (c."firstName" LIKE ? OR c."lastName" LIKE ? OR c.email LIKE ? OR c.phone LIKE ?)
      ORDER BY c."firstName" COLLATE NOCASE, c."lastName" COLLATE NOCASE, c.id LIMIT 5)`,
};
