// The SQL of the automation rules: watched queries as hooks, and the writes as functions of the
// database.

import type { Database } from '../../store/database';
import { useQuery } from '../../store/useQuery';
import { toggledActive, type MemberOption, type RuleListRow, type RuleValues, type StoredRule } from './automations.logic';

type Writer = Pick<Database, 'execute'>;

const now = () => new Date().toISOString();

// A workspace has tens of rules, not thousands: the list reads them all.
export const RULES_SQL = `
SELECT r.id, r.name, r.isActive, r.triggerType, r.triggerValue, r.actionType, s.name AS stageName
FROM "AutomationRule" r
LEFT JOIN "Stage" s ON s.id = r.triggerValue
ORDER BY r.createdAt DESC`;

export const RULE_SQL =
  'SELECT id, name, isActive, triggerType, triggerValue, actionType, actionUserId, actionConfig, conditions FROM "AutomationRule" WHERE id = ?';

export const DEFAULT_STAGES_SQL = `
SELECT s.id, s.name FROM "Stage" s
JOIN "Pipeline" p ON p.id = s.pipelineId
WHERE p.isDefault = 1
ORDER BY s."order" ASC`;

export const ACTIVE_USERS_SQL = 'SELECT id, name, email FROM "User" WHERE isActive = 1 ORDER BY name COLLATE NOCASE ASC';

export const useRules = () => useQuery<RuleListRow>(RULES_SQL);
export const useRule = (id: string) => useQuery<StoredRule>(RULE_SQL, [id]);
export const useDefaultStages = () => useQuery<{ id: string; name: string | null }>(DEFAULT_STAGES_SQL);
export const useActiveUsers = () => useQuery<MemberOption>(ACTIVE_USERS_SQL);

export async function switchRule(db: Writer, id: string, isActive: number | null): Promise<void> {
  await db.execute('UPDATE "AutomationRule" SET isActive = ?, updatedAt = ? WHERE id = ?', [toggledActive(isActive), now(), id]);
}

export async function deleteRule(db: Writer, id: string): Promise<void> {
  await db.execute('DELETE FROM "AutomationRule" WHERE id = ?', [id]);
}

/** A new rule; the server gives it the workspace. */
export async function insertRule(db: Writer, values: RuleValues): Promise<string> {
  const id = crypto.randomUUID();
  const at = now();
  await db.execute(
    `INSERT INTO "AutomationRule" (id, name, isActive, triggerType, triggerValue, actionType, actionUserId, actionConfig, conditions, createdAt, updatedAt)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [id, values.name, values.isActive, values.triggerType, values.triggerValue, values.actionType, values.actionUserId, values.actionConfig, values.conditions, at, at],
  );
  return id;
}

export async function updateRule(db: Writer, id: string, values: RuleValues): Promise<void> {
  await db.execute(
    `UPDATE "AutomationRule" SET name = ?, isActive = ?, triggerType = ?, triggerValue = ?, actionType = ?, actionUserId = ?,
     actionConfig = ?, conditions = ?, updatedAt = ? WHERE id = ?`,
    [values.name, values.isActive, values.triggerType, values.triggerValue, values.actionType, values.actionUserId, values.actionConfig, values.conditions, now(), id],
  );
}
