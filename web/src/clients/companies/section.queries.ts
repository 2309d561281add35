// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const companiesSearch: SectionSearch = {
  rank: 4,
  tag: 'Компании',
  sql: `SELECT id, name AS label, industry AS secondary FROM "Company"
    WHERE name LIKE ? OR industry LIKE ?
    ORDER BY name COLLATE NOCASE LIMIT 5`,
};
