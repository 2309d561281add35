// My day: the signed-in member's tasks due today or overdue, their reminders of the coming week
// and their deals that have stood still for a week. Tasks can be completed from here.

import { AlarmClockIcon, CircleIcon, HandshakeIcon, SnowflakeIcon, SunIcon, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { EmptyState, PlaceholderBars, withToast } from '../../frame/shared';
import type { SectionViewProps } from '../../frame/navigation';
import { useSessionUser } from '../../frame/useSession';
import { TASK_PRIORITIES, labelOf } from '../../lib/labels';
import { formatMoney } from '../../lib/money';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, cx } from '../../ui';
import { daysSince, isOverdue, myDayBounds, shortDate, shortDateTime } from './myday.logic';
import { completeTask, useMyReminders, useMyTasks, useStaleDeals } from './myday.queries';

function Block({ icon: Icon, title, count, children }: { icon: LucideIcon; title: string; count: number; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2" aria-label={title}>
      <h3 className="flex items-center gap-2 text-sm font-semibold">
        <Icon className="size-4 text-muted-foreground" />
        {title}
        <Badge variant="secondary">{count}</Badge>
      </h3>
      <ul className="flex flex-col divide-y rounded-md border">{children}</ul>
    </section>
  );
}

/** A title with a second line under it, both one button. */
function OpenButton({ title, second, onClick }: { title: string; second?: string; onClick: () => void }) {
  return (
    <button type="button" className="min-w-0 flex-1 rounded text-left hover:underline" onClick={onClick}>
      <div className="truncate text-sm">{title}</div>
      {second !== undefined ? <div className="truncate text-xs text-muted-foreground">{second}</div> : null}
    </button>
  );
}

export function MyDayView({ onNavigate }: SectionViewProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const userId = user?.id ?? '';
  // The bounds move with the clock; a minute's step keeps the queries from starting anew at every draw.
  const now = useNow(60_000);
  const bounds = myDayBounds(now);
  const tasks = useMyTasks(userId, bounds);
  const reminders = useMyReminders(userId, bounds);
  const deals = useStaleDeals(userId, bounds);

  if (tasks.isLoading) return <PlaceholderBars count={3} />;
  const empty = tasks.data.length === 0 && reminders.data.length === 0 && deals.data.length === 0;

  return (
    <div data-slot="myday-view" className="mx-auto flex w-full max-w-3xl flex-col gap-5">
      {empty ? <EmptyState icon={SunIcon} title="На сегодня всё чисто" hint="Нет просроченных задач, напоминаний и залежавшихся сделок." /> : null}
      {tasks.data.length > 0 ? (
        <Block icon={SunIcon} title="Задачи на сегодня" count={tasks.data.length}>
          {tasks.data.map((task) => {
            const overdue = isOverdue(task.dueDate, bounds.todayStart);
            const priority = labelOf(TASK_PRIORITIES, task.priority) || '—';
            return (
              <li key={task.id} data-slot="myday-task" className="flex items-center gap-3 px-3 py-2">
                <Button
                  variant="ghost"
                  size="icon"
                  className="size-7 shrink-0 text-muted-foreground hover:text-emerald-600"
                  title="Отметить выполненной"
                  aria-label="Отметить выполненной"
                  onClick={() => void withToast(completeTask(db, task.id), 'Задача выполнена')}
                >
                  <CircleIcon />
                </Button>
                <OpenButton
                  title={task.title || 'Без названия'}
                  second={`${task.projectName || 'Личное'} · ${priority}`}
                  onClick={() => onNavigate('tasks', task.id)}
                />
                <span className={cx('shrink-0 text-xs tabular-nums', overdue ? 'font-medium text-destructive' : 'text-muted-foreground')}>
                  {overdue ? 'просрочено ' : ''}
                  {shortDate(task.dueDate)}
                </span>
              </li>
            );
          })}
        </Block>
      ) : null}
      {reminders.data.length > 0 ? (
        <Block icon={AlarmClockIcon} title="Напоминания" count={reminders.data.length}>
          {reminders.data.map((reminder) => {
            const past = reminder.remindAt !== null && new Date(reminder.remindAt).getTime() < now.getTime();
            return (
              <li key={reminder.id} data-slot="myday-reminder" className="flex items-center gap-3 px-3 py-2">
                <AlarmClockIcon className={cx('size-4 shrink-0', past ? 'text-destructive' : 'text-muted-foreground')} />
                <OpenButton title={reminder.taskTitle || 'Задача'} onClick={() => reminder.taskId && onNavigate('tasks', reminder.taskId)} />
                <span className={cx('shrink-0 text-xs tabular-nums', past ? 'font-medium text-destructive' : 'text-muted-foreground')}>
                  {shortDateTime(reminder.remindAt)}
                </span>
              </li>
            );
          })}
        </Block>
      ) : null}
      {deals.data.length > 0 ? (
        <Block icon={SnowflakeIcon} title="Сделки без движения" count={deals.data.length}>
          {deals.data.map((deal) => (
            <li key={deal.id} data-slot="myday-deal" className="flex items-center gap-3 px-3 py-2">
              <HandshakeIcon className="size-4 shrink-0 text-muted-foreground" />
              <OpenButton
                title={deal.title || 'Без названия'}
                second={`${deal.stageName || '—'} · ${formatMoney(deal.budget, deal.budgetCurrency)}`}
                onClick={() => onNavigate('deals', deal.id)}
              />
              <span className="shrink-0 text-xs text-muted-foreground">{daysSince(deal.updatedAt, now)} дн. назад</span>
            </li>
          ))}
        </Block>
      ) : null}
    </div>
  );
}
