// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const companiesSearch: SectionSearch = {
  rank: 4,
  tag: 'Компании',
  sql: `SELECT id, name AS label, industry AS secondary FROM "Company"
    WHERE name LIKE ? OR industry LIKE ?
    ORDER BY name COLLATE NOCASE, id LIMIT 5`,
  indexed: `SELECT c.id, c.name AS label, c.industry AS secondary
    FROM velmora_search_company(velmora_search(?)) s CROSS JOIN "Company" c ON c.rowid = s.rowid
    WHERE c.name LIKE ? OR c.industry LIKE ?
    ORDER BY c.name COLLATE NOCASE, c.id LIMIT 5`,
};
