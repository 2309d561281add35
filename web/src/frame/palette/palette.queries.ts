// The seven record searches of the palette, watched for as long as the palette exists. Each
// gives at most five rows of `id`, `label` and `secondary`; every "?" takes the same pattern.

import { useMemo } from 'react';
import { useQuery } from '../../store/useQuery';
import type { RecordKind, SearchResults, SearchRow } from './palette.logic';

export const SEARCH_SQL: Record<RecordKind, string> = {
  deals: `SELECT id, title AS label, NULL AS secondary FROM "Deal"
    WHERE "closedAt" IS NULL AND title LIKE ?
    ORDER BY "updatedAt" DESC LIMIT 5`,
  leads: `SELECT id, COALESCE(name, email, 'Без имени') AS label, email AS secondary FROM "Lead"
    WHERE name LIKE ? OR email LIKE ? OR phone LIKE ?
    ORDER BY "createdAt" DESC LIMIT 5`,
  companies: `SELECT id, name AS label, industry AS secondary FROM "Company"
    WHERE name LIKE ? OR industry LIKE ?
    ORDER BY name COLLATE NOCASE LIMIT 5`,
  contacts: `SELECT id,
      CASE WHEN "firstName" IS NULL THEN NULL ELSE TRIM("firstName" || ' ' || COALESCE("lastName", '')) END AS label,
      email AS secondary FROM "Contact"
    WHERE "firstName" LIKE ? OR "lastName" LIKE ? OR email LIKE ? OR phone LIKE ?
    ORDER BY "firstName" COLLATE NOCASE LIMIT 5`,
  tasks: `SELECT id, title AS label, NULL AS secondary FROM "Task"
    WHERE title LIKE ?
    ORDER BY "updatedAt" DESC LIMIT 5`,
  projects: `SELECT id, name AS label, status AS secondary FROM "Project"
    WHERE name LIKE ?
    ORDER BY "createdAt" DESC LIMIT 5`,
  invoices: `SELECT i.id AS id, i.number AS label, c.name AS secondary FROM "Invoice" i
    LEFT JOIN "Company" c ON c.id = i."companyId"
    WHERE i.number LIKE ?
    ORDER BY i."issueDate" DESC LIMIT 5`,
};

/** The pattern once for every "?" of a search. */
export function searchParams(kind: RecordKind, pattern: string): string[] {
  const count = SEARCH_SQL[kind].split('?').length - 1;
  return Array.from({ length: count }, () => pattern);
}

function useSearch(kind: RecordKind, pattern: string): readonly SearchRow[] {
  return useQuery<SearchRow>(SEARCH_SQL[kind], searchParams(kind, pattern)).data;
}

/** The results of all seven searches for one pattern. */
export function usePaletteSearch(pattern: string): SearchResults {
  const deals = useSearch('deals', pattern);
  const leads = useSearch('leads', pattern);
  const companies = useSearch('companies', pattern);
  const contacts = useSearch('contacts', pattern);
  const tasks = useSearch('tasks', pattern);
  const projects = useSearch('projects', pattern);
  const invoices = useSearch('invoices', pattern);
  return useMemo(
    () => ({ deals, leads, companies, contacts, tasks, projects, invoices }),
    [deals, leads, companies, contacts, tasks, projects, invoices],
  );
}
