// Shared by the store benchmarks, in Node and in the page alike: 10,000 tasks and small statistics.
import type { Database } from '../../web/src/store/database';

/** 10,000 tasks with every column filled as a real workspace would, in 50 projects. */
export async function seedTasks(db: Database, count = 10_000): Promise<void> {
  await db.execute(
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
     INSERT INTO "Task"(id, title, description, status, priority, dueDate, completedAt, createdAt, updatedAt,
                        organizationId, projectId, parentId, isVisibleToClient, estimateHours, reminderAt,
                        reminderLeadMinutes, reminderNotified, recurrence, assigneeIds)
     SELECT printf('00000000-0000-4000-8000-%012d', i),
            'Задача ' || i || ': подготовить коммерческое предложение',
            'Описание задачи номер ' || i || ' с подробностями для исполнителя',
            CASE i % 4 WHEN 0 THEN 'TODO' WHEN 1 THEN 'IN_PROGRESS' WHEN 2 THEN 'IN_REVIEW' ELSE 'DONE' END,
            CASE i % 4 WHEN 0 THEN 'LOW' WHEN 1 THEN 'MEDIUM' WHEN 2 THEN 'HIGH' ELSE 'URGENT' END,
            '2026-03-' || printf('%02d', 1 + i % 28) || 'T21:00:00.000Z',
            NULL,
            '2026-01-15T09:30:00.000Z', '2026-01-16T10:45:12.345Z',
            'org-1', 'project-' || (i % 50), NULL, 0, (i % 16) / 2.0, NULL, NULL, 0, NULL,
            '["user-' || (i % 7) || '","user-' || (i % 5) || '"]'
     FROM n`,
    [count],
  );
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[index];
}

export function report(label: string, value: number, unit: string, goal: number): void {
  const ratio = value / goal;
  const verdict = ratio <= 1 ? 'meets' : 'misses';
  console.log(`${label}: ${value.toFixed(3)} ${unit} (goal ≤ ${goal} ${unit}; ratio ${ratio.toFixed(2)}, ${verdict})`);
}
