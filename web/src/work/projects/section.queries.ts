// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const projectsSearch: SectionSearch = {
  rank: 3,
  tag: 'Проекты',
  sql: `SELECT id, name AS label, status AS secondary FROM "Project"
    WHERE name LIKE ?
    ORDER BY "createdAt" DESC LIMIT 5`,
};
