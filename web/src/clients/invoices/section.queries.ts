// The palette's search of this section.

import { SEARCH_HEAD, type SectionSearch } from '../../frame/section';

export const invoicesSearch: SectionSearch = {
  rank: 7,
  tag: 'Счета',
  sql: `SELECT i.id AS id, i.number AS label, c.name AS secondary FROM "Invoice" i
    LEFT JOIN "Company" c ON c.id = i."companyId"
    WHERE i.number LIKE ?
    ORDER BY i."issueDate" DESC, i.id LIMIT 5`,
  // The first SEARCH_HEAD invoices by issue date if five of them match, else through the index
  // (SEARCH_HEAD in frame/section.ts).
  indexed: `WITH head AS MATERIALIZED (SELECT i.id AS id, i.number AS label, c.name AS secondary
      FROM (SELECT rowid FROM "Invoice" INDEXED BY velmora_search_invoice_order WHERE "issueDate" > ''
        ORDER BY "issueDate" DESC, id LIMIT ${SEARCH_HEAD}) h CROSS JOIN "Invoice" i ON i.rowid = h.rowid
      LEFT JOIN "Company" c ON c.id = i."companyId"
      WHERE i.number LIKE ? LIMIT 5)
    SELECT * FROM head WHERE (SELECT count(*) FROM head) = 5
    UNION ALL
    SELECT * FROM (SELECT i.id AS id, i.number AS label, c.name AS secondary
      FROM velmora_search_invoice(velmora_search(?)) s CROSS JOIN "Invoice" i ON i.rowid = s.rowid
      LEFT JOIN "Company" c ON c.id = i."companyId"
      WHERE (SELECT count(*) FROM head) < 5 AND i.number LIKE ?
      ORDER BY i."issueDate" DESC, i.id LIMIT 5)`,
};
