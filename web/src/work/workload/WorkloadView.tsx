// The workload: planned hours of the open tasks of each member against a 40-hour week, one card a
// member, each opening onto its tasks.

import { ChevronDownIcon, ChevronRightIcon, GaugeIcon } from 'lucide-react';
import { useRef, useState } from 'react';
import { useWindowedList } from '../../frame/collection';
import { EmptyState, PlaceholderBars } from '../../frame/shared';
import type { Navigate, SectionViewProps } from '../../frame/navigation';
import { TASK_PRIORITIES, TASK_STATUSES, labelOf } from '../../lib/labels';
import { Badge, Progress } from '../../ui';
import { shortDate } from '../myday';
import { CAPACITY_HOURS, formatHours, loadOf } from './workload.logic';
import { BUCKET_TASKS_SQL, BUCKET_TASK_COUNT_SQL, useBuckets, type Bucket, type BucketTask } from './workload.queries';

const TASK_ESTIMATE = 48;
// An opened card shows ten tasks before it scrolls: seven, a usual load, once left the last one cut.
const TASKS_HEIGHT = 10 * TASK_ESTIMATE;

function taskSide(task: BucketTask): string {
  const estimate = task.estimateHours !== null && task.estimateHours !== 0 ? `${String(task.estimateHours).replace('.', ',')} ч` : '—';
  return task.dueDate ? `${estimate} · ${shortDate(task.dueDate)}` : estimate;
}

function BucketTasks({ bucket, onNavigate }: { bucket: string; onNavigate: Navigate }) {
  const scroller = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const list = useWindowedList<BucketTask>({
    sql: BUCKET_TASKS_SQL,
    countSql: BUCKET_TASK_COUNT_SQL,
    params: [bucket],
    estimate: TASK_ESTIMATE,
    scroller,
    container,
    page: 50,
    initialHeight: TASKS_HEIGHT,
  });
  const rows = [];
  for (let index = list.start; index < list.end; index += 1) {
    const task = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {task ? (
          <button
            type="button"
            data-slot="workload-task"
            className="flex w-full items-center gap-3 px-3 py-1.5 text-left hover:bg-accent"
            onClick={() => onNavigate('tasks', task.id)}
          >
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm">{task.title || 'Без названия'}</span>
              <span className="block truncate text-xs text-muted-foreground">
                {[task.projectName || 'Личное', labelOf(TASK_STATUSES, task.status), labelOf(TASK_PRIORITIES, task.priority)].join(' · ')}
              </span>
            </span>
            <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{taskSide(task)}</span>
          </button>
        ) : (
          <div style={{ height: TASK_ESTIMATE }} />
        )}
      </div>,
    );
  }
  return (
    <div ref={scroller} className="overflow-y-auto border-t" style={{ maxHeight: TASKS_HEIGHT }}>
      <div ref={container}>
        <div style={{ height: list.before }} />
        {rows}
        <div style={{ height: list.after }} />
      </div>
    </div>
  );
}

function BucketCard({ bucket, open, onToggle, onNavigate }: { bucket: Bucket; open: boolean; onToggle: () => void; onNavigate: Navigate }) {
  const load = loadOf(bucket.hours);
  const Chevron = open ? ChevronDownIcon : ChevronRightIcon;
  return (
    <div data-slot="workload-card" className="overflow-hidden rounded-md border bg-card">
      <button type="button" aria-expanded={open} className="flex w-full items-center gap-3 px-3 py-2.5 text-left hover:bg-accent/50" onClick={onToggle}>
        <Chevron className="size-4 shrink-0 text-muted-foreground" />
        <span className="flex min-w-0 flex-1 flex-col gap-1.5">
          <span className="flex items-center gap-2">
            <span data-slot="bucket-name" className="truncate text-sm font-medium">{bucket.name}</span>
            {bucket.unestimated > 0 ? <Badge variant="warning">без оценки: {bucket.unestimated}</Badge> : null}
          </span>
          <Progress value={load.width} tone={load.tone} label={`Загрузка: ${bucket.name}`} data-tone={load.tone} />
        </span>
        <span className="flex w-32 shrink-0 flex-col items-end text-right">
          <span className="text-sm font-semibold tabular-nums">{formatHours(bucket.hours)}</span>
          <span className="text-xs tabular-nums text-muted-foreground">
            {bucket.openCount} задач · {load.percent}%
          </span>
        </span>
      </button>
      {open ? <BucketTasks bucket={bucket.bucket} onNavigate={onNavigate} /> : null}
    </div>
  );
}

export function WorkloadView({ onNavigate }: SectionViewProps) {
  const { data: buckets, isLoading } = useBuckets();
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());

  if (isLoading) return <PlaceholderBars count={3} />;
  if (buckets.length === 0) {
    // In the same column as the cards, so the panel does not stretch wider than the view it stands for.
    return (
      <div data-slot="workload-view" className="mx-auto flex w-full max-w-3xl flex-col gap-3">
        <EmptyState icon={GaugeIcon} title="Открытых задач нет" hint="Загрузка считается по невыполненным задачам с оценкой в часах." />
      </div>
    );
  }
  const toggle = (key: string) =>
    setOpened((current) => {
      const next = new Set(current);
      if (!next.delete(key)) next.add(key);
      return next;
    });

  return (
    <div data-slot="workload-view" className="mx-auto flex w-full max-w-3xl flex-col gap-3">
      <p className="text-sm text-muted-foreground">
        Ёмкость — {CAPACITY_HOURS} ч в неделю на человека. Часы берутся из оценок задач; эпики не задваивают часы подзадач.
      </p>
      {buckets.map((bucket) => (
        <BucketCard key={bucket.bucket} bucket={bucket} open={opened.has(bucket.bucket)} onToggle={() => toggle(bucket.bucket)} onNavigate={onNavigate} />
      ))}
    </div>
  );
}
