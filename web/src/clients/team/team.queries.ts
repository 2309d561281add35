// The team section's SQL. Members are read a window at a time; the won budgets of the month are
// summed once per read and joined by owner (`Deal` has no index on its owner).

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import type { MemberRow, MemberValues } from './team.logic';

/**
 * Active members first (NULL counts as active), then by name without regard to case; the id keeps
 * equal names in one order between windows. The inner SELECT orders; the month's won budgets are
 * grouped once per read and looked up only for the rows of the window.
 */
export const MEMBER_LIST_SQL = `WITH won AS MATERIALIZED (
    SELECT d.ownerId AS ownerId, SUM(d.budget) AS total FROM "Deal" d
    WHERE d.ownerId IS NOT NULL AND d.wonAt IS NOT NULL AND d.wonAt >= ? GROUP BY d.ownerId
  )
  SELECT m.*, COALESCE((SELECT w.total FROM won w WHERE w.ownerId = m.id), 0) AS wonThisMonth
  FROM (SELECT u.id, u.name, u.email, u.role, u.isActive, u.jobTitle, u.hourlyRate, u.monthlyRevenueGoal FROM "User" u
    ORDER BY (u.isActive IS NOT NULL AND u.isActive = 0), u.name COLLATE NOCASE, u.id) m`;

/** Counted with the month start too, so that both statements take the same parameters. */
export const MEMBER_COUNT_SQL = `SELECT COUNT(*) AS n FROM "User" WHERE ? IS NOT NULL`;

export const MEMBER_SQL = 'SELECT id, name, email, role, isActive, jobTitle, hourlyRate, monthlyRevenueGoal FROM "User" WHERE id = ?';
export const useMember = (id: string) => useQuery<Omit<MemberRow, 'wonThisMonth'>>(MEMBER_SQL, [id]);

/** Writes the three member columns this client may change; the others are the server's. */
export async function updateMember(db: Database, id: string, values: MemberValues): Promise<void> {
  await db.execute('UPDATE "User" SET jobTitle = ?, hourlyRate = ?, monthlyRevenueGoal = ? WHERE id = ?', [
    values.jobTitle,
    values.hourlyRate,
    values.monthlyRevenueGoal,
    id,
  ]);
}
