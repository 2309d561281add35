// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const projectsSearch: SectionSearch = {
  rank: 3,
  tag: 'Проекты',
  sql: `SELECT id, name AS label, status AS secondary FROM "Project"
    WHERE name LIKE ?
    ORDER BY "createdAt" DESC, id LIMIT 5`,
  indexed: `SELECT p.id, p.name AS label, p.status AS secondary
    FROM velmora_search_project(velmora_search(?)) s CROSS JOIN "Project" p ON p.rowid = s.rowid
    WHERE p.name LIKE ?
    ORDER BY p."createdAt" DESC, p.id LIMIT 5`,
};
