// The palette's search of this section.

import type { SectionSearch } from '../../frame/section';

export const contactsSearch: SectionSearch = {
  rank: 5,
  tag: 'Контакты',
  sql: `SELECT id,
      CASE WHEN "firstName" IS NULL THEN NULL ELSE TRIM("firstName" || ' ' || COALESCE("lastName", '')) END AS label,
      email AS secondary FROM "Contact"
    WHERE "firstName" LIKE ? OR "lastName" LIKE ? OR email LIKE ? OR phone LIKE ?
    ORDER BY "firstName" COLLATE NOCASE LIMIT 5`,
};
