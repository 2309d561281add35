// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const invoicesSearch: SectionSearch = {
  rank: 7,
  tag: 'Счета',
  sql: `SELECT i.id AS id, i.number AS label, c.name AS secondary FROM "Invoice" i
    LEFT JOIN "Company" c ON c.id = i."companyId"
    WHERE i.number LIKE ?
    ORDER BY i."issueDate" DESC, i.id LIMIT 5`,
  indexed: `SELECT i.id AS id, i.number AS label, c.name AS secondary
    FROM velmora_search_invoice(velmora_search(?)) s CROSS JOIN "Invoice" i ON i.rowid = s.rowid
    LEFT JOIN "Company" c ON c.id = i."companyId"
    WHERE i.number LIKE ?
    ORDER BY i."issueDate" DESC, i.id LIMIT 5`,
};
