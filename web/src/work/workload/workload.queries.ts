// The SQL of the workload. Open tasks are spread over their assignees in SQL: the assignee text
// is read in all three forms it comes in (a JSON array, a brace list, a single bare id), every
// assignee gets the task in full, and the totals per member are SQL sums, so the view reads one
// row per member and, for an opened card, only the tasks in view.

import { useQuery } from '../../store/useQuery';
import { UNASSIGNED } from './workload.logic';

const BLANKS = `' ' || char(9, 10, 13)`;

const WORKLOAD_CTE = `
WITH RECURSIVE
subs AS (SELECT parentId, COUNT(*) AS n FROM "Task" WHERE parentId IS NOT NULL GROUP BY parentId),
open AS MATERIALIZED (
  -- Only what the spreading and the sums need: a card's tasks are read whole from Task, for the
  -- member whose card is open.
  SELECT t.id,
         TRIM(COALESCE(t.assigneeIds, ''), ${BLANKS}) AS raw,
         -- A parent's hours are those of its subtasks; its own estimate would count them twice.
         CASE WHEN COALESCE(s.n, 0) > 0 THEN 0 ELSE COALESCE(t.estimateHours, 0) END AS planned,
         CASE WHEN COALESCE(s.n, 0) = 0 AND COALESCE(t.estimateHours, 0) = 0 THEN 1 ELSE 0 END AS unestimated,
         ROW_NUMBER() OVER (ORDER BY t.dueDate ASC, t.createdAt ASC, t.id ASC) AS place
  FROM "Task" t LEFT JOIN subs s ON s.parentId = t.id
  WHERE t.status != 'DONE'
),
listed AS (
  SELECT o.id, o.place, CAST(j.key AS INTEGER) AS position, CAST(j.value AS TEXT) AS userId
  FROM open o, json_each(CASE WHEN json_valid(o.raw) THEN CASE WHEN json_type(o.raw) = 'array' THEN o.raw ELSE '[]' END ELSE '[]' END) j
  WHERE substr(o.raw, 1, 1) = '['
),
pieces(id, place, position, piece, rest) AS (
  SELECT id, place, 0, NULL, substr(raw, 2, length(raw) - CASE WHEN substr(raw, -1) = '}' AND length(raw) > 1 THEN 2 ELSE 1 END) || ','
  FROM open WHERE substr(raw, 1, 1) = '{'
  UNION ALL
  SELECT id, place, position + 1, TRIM(substr(rest, 1, instr(rest, ',') - 1), ${BLANKS}), substr(rest, instr(rest, ',') + 1)
  FROM pieces WHERE rest != ''
),
unquoted AS (
  SELECT id, place, position, CASE WHEN substr(piece, 1, 1) = '"' THEN substr(piece, 2) ELSE piece END AS piece
  FROM pieces WHERE piece IS NOT NULL
),
braced AS (
  SELECT id, place, position, CASE WHEN substr(piece, -1) = '"' THEN substr(piece, 1, length(piece) - 1) ELSE piece END AS userId
  FROM unquoted
),
single AS (
  SELECT id, place, 0 AS position, raw AS userId FROM open WHERE raw != '' AND substr(raw, 1, 1) NOT IN ('[', '{')
),
assignment AS MATERIALIZED (
  SELECT id, place, position, userId FROM (
    SELECT * FROM listed UNION ALL SELECT * FROM braced UNION ALL SELECT * FROM single
  ) WHERE userId IS NOT NULL AND userId != ''
),
everyone AS MATERIALIZED (
  SELECT id, place, position, userId, ROW_NUMBER() OVER (ORDER BY place, position) AS met FROM (
    SELECT id, place, position, userId FROM assignment
    UNION ALL
    SELECT id, place, 0, '${UNASSIGNED}' FROM open WHERE id NOT IN (SELECT id FROM assignment)
  )
)`;

export interface Bucket {
  bucket: string;
  name: string;
  hours: number;
  openCount: number;
  unestimated: number;
}

// Heaviest first, equal hours in the order first met, the unassigned bucket always last. An id
// that is no active member is a former one.
export const BUCKETS_SQL = `${WORKLOAD_CTE}
SELECT e.userId AS bucket,
       CASE WHEN e.userId = '${UNASSIGNED}' THEN 'Без исполнителя'
            WHEN u.id IS NULL THEN 'Бывший сотрудник'
            ELSE COALESCE(NULLIF(u.name, ''), NULLIF(u.email, ''), 'Без имени') END AS name,
       COALESCE(SUM(o.planned), 0) AS hours, COUNT(*) AS openCount, SUM(o.unestimated) AS unestimated
FROM everyone e
JOIN open o ON o.id = e.id AND o.place = e.place
LEFT JOIN "User" u ON u.id = e.userId AND (u.isActive IS NULL OR u.isActive = 1)
GROUP BY e.userId
ORDER BY e.userId = '${UNASSIGNED}', SUM(o.planned) DESC, MIN(e.met) ASC`;

export interface BucketTask {
  id: string;
  title: string | null;
  status: string | null;
  priority: string | null;
  dueDate: string | null;
  estimateHours: number | null;
  projectName: string | null;
}

export const BUCKET_TASKS_SQL = `${WORKLOAD_CTE}
SELECT t.id, t.title, t.status, t.priority, t.dueDate, t.estimateHours,
       (SELECT p.name FROM "Project" p WHERE p.id = t.projectId) AS projectName
FROM everyone e JOIN "Task" t ON t.id = e.id
WHERE e.userId = ?
ORDER BY e.met`;

export const BUCKET_TASK_COUNT_SQL = `${WORKLOAD_CTE}
SELECT COUNT(*) AS n FROM everyone WHERE userId = ?`;

export const useBuckets = () => useQuery<Bucket>(BUCKETS_SQL);
