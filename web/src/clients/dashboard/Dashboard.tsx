import { AlertTriangleIcon, CalendarClockIcon, type LucideIcon, TrendingUpIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import type { SectionViewProps, SectionKey } from '../../frame/navigation';
import { useSessionUser } from '../../frame/useSession';
import { labelOf, ROLES } from '../../lib/labels';
import { formatMoneyCompact } from '../../lib/money';
import { useNow } from '../../lib/useNow';
import { Progress, Skeleton, Tooltip, cx } from '../../ui';
import { closeDateTone, dateHeading, greeting, referenceInstants, revenueBox, taskDueTone } from './dashboard.logic';
import { useDashboard } from './dashboard.queries';

const MINUTE = 60_000;

function Card({ children, className }: { children: ReactNode; className?: string }) {
  return <section className={cx('rounded-lg border bg-card p-4 text-card-foreground shadow-card', className)}>{children}</section>;
}

function BlockHeader({ icon: Icon, title, to, onNavigate, iconClassName, note }: {
  icon?: LucideIcon;
  title: string;
  to?: SectionKey;
  onNavigate: SectionViewProps['onNavigate'];
  iconClassName?: string;
  note?: string;
}) {
  const content = (
    <>
      {Icon ? <Icon className={cx('size-4', iconClassName)} /> : null}
      <span>{title}</span>
      {note ? <span className="text-xs font-normal text-muted-foreground">{note}</span> : null}
    </>
  );
  return to ? (
    <button type="button" className="mb-2 flex items-center gap-2 text-sm font-semibold hover:underline" onClick={() => onNavigate(to)}>
      {content}
    </button>
  ) : (
    <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold">{content}</h2>
  );
}

function RecordButton({ title, tooltip, onClick }: { title: string | null; tooltip?: string; onClick: () => void }) {
  const button = (
    <button type="button" className="min-w-0 truncate text-left hover:underline" onClick={onClick}>
      {title || '—'}
    </button>
  );
  return tooltip ? <Tooltip content={tooltip}>{button}</Tooltip> : button;
}

function Tile({ label, figure, line, onClick }: { label: string; figure: ReactNode; line: ReactNode; onClick?: () => void }) {
  const body = (
    <>
      <div className="text-xs text-muted-foreground">{label}</div>
      {/* Several currencies may not fit the tile: the whole figure shows on hover. */}
      <div className="mt-1 truncate text-2xl font-semibold tabular-nums" title={typeof figure === 'string' ? figure : undefined}>
        {figure}
      </div>
      <div className="mt-1 text-xs text-muted-foreground">{line}</div>
    </>
  );
  // A button centres its content vertically; the tiles start at the top so that their labels line up.
  const className = 'flex flex-col justify-start rounded-lg border bg-card p-4 text-left text-card-foreground shadow-card';
  return onClick ? (
    <button type="button" data-slot="dashboard-tile" className={cx(className, 'hover:bg-accent/40')} onClick={onClick}>
      {body}
    </button>
  ) : (
    <div data-slot="dashboard-tile" className={className}>
      {body}
    </div>
  );
}

/** The start section: greeting and revenue, four counters, the forecast and five short lists. */
export function Dashboard({ onNavigate }: SectionViewProps) {
  const user = useSessionUser();
  const now = useNow(MINUTE);
  const at = referenceInstants(now);
  const data = useDashboard(user?.id || null, at);

  if (data.loading) {
    return (
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4" aria-busy="true">
        {[0, 1, 2, 3].map((index) => (
          <Skeleton key={index} className="h-24" />
        ))}
      </div>
    );
  }

  const box = revenueBox(data.revenue, data.goal);
  const forecast = formatMoneyCompact(data.forecast);
  const role = user?.role ? labelOf(ROLES, user.role) : null;

  return (
    <div data-slot="dashboard" className="flex flex-col gap-4">
      <Card className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <div className="text-sm text-muted-foreground">{dateHeading(now)}</div>
          <h1 className="mt-1 text-2xl font-semibold">{greeting(now, user?.name)}</h1>
          {role ? <span className="mt-2 inline-block rounded-full bg-accent px-2 py-0.5 text-xs text-accent-foreground">{role}</span> : null}
        </div>
        <div data-slot="revenue-box" className="w-72 max-w-full rounded-md border p-3">
          <div className="flex items-center gap-2 text-xs text-muted-foreground">
            <TrendingUpIcon className="size-4" />
            Выручка за месяц
          </div>
          <div className="mt-1 text-2xl font-semibold tabular-nums">{box.figure}</div>
          <div className={cx('mt-1 text-xs', box.percent === null ? 'text-muted-foreground' : box.reached ? 'text-emerald-500' : 'text-accent-foreground')}>
            {box.line}
          </div>
          {box.percent !== null ? <Progress className="mt-2" value={box.percent} tone={box.reached ? 'success' : 'primary'} label="Выполнение цели" /> : null}
        </div>
      </Card>

      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <Tile label="Открытые сделки" figure={data.openDeals} line={formatMoneyCompact(data.openDealSums)} onClick={() => onNavigate('deals')} />
        <Tile label="Открытые задачи" figure={data.openTasks} line="незавершённые" onClick={() => onNavigate('tasks')} />
        <Tile label="Новые лиды" figure={data.newLeads} line="в инбоксе" onClick={() => onNavigate('leads')} />
        <Tile label="Выиграно за месяц" figure={formatMoneyCompact(data.wonThisMonth)} line="по wonAt" />
      </div>

      {forecast !== '—' ? (
        <div data-slot="forecast" className="flex flex-wrap items-center gap-3 rounded-lg border bg-card px-4 py-3 text-sm shadow-card">
          <span className="font-medium">Прогноз воронки</span>
          <span className="font-semibold tabular-nums">{forecast}</span>
          <span className="ml-auto text-xs text-muted-foreground">взвешено по вероятности стадий</span>
        </div>
      ) : null}

      <Card>
        <BlockHeader icon={CalendarClockIcon} iconClassName="text-destructive" title="Задачи: сегодня и просроченные" to="tasks" onNavigate={onNavigate} />
        {data.dueTasks.length === 0 ? (
          <p className="text-sm text-muted-foreground">На сегодня всё под контролем — задач с истёкшим сроком нет.</p>
        ) : (
          <ul className="flex flex-col">
            {data.dueTasks.map((task) => {
              const due = taskDueTone(task.dueDate, at.todayStart);
              return (
                <li key={task.id}>
                  <button
                    type="button"
                    className="flex w-full items-center gap-3 rounded-sm px-1 py-1 text-left text-sm hover:bg-accent/40"
                    onClick={() => onNavigate('tasks', task.id)}
                  >
                    <span className="min-w-0 flex-1 truncate">{task.title || '—'}</span>
                    {task.projectName ? <span className="hidden max-w-48 truncate text-xs text-muted-foreground md:inline">{task.projectName}</span> : null}
                    <Tooltip content={due.tooltip}>
                      <span className={cx('font-mono text-xs', due.tone === 'overdue' ? 'text-destructive' : 'text-amber-500')}>{task.dueDate.slice(0, 10)}</span>
                    </Tooltip>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </Card>

      {data.closingSoon.length > 0 ? (
        <Card>
          <BlockHeader title="К закрытию на неделе" to="deals" onNavigate={onNavigate} />
          <ul className="flex flex-col gap-1">
            {data.closingSoon.map((deal) => {
              const close = closeDateTone(deal.expectedCloseAt, now);
              return (
                <li key={deal.id} className="flex items-center gap-3 text-sm">
                  <RecordButton title={deal.title} tooltip="Открыть сделку" onClick={() => onNavigate('deals', deal.id)} />
                  <span className="ml-auto hidden tabular-nums text-muted-foreground md:inline">
                    {formatMoneyCompact([{ currency: deal.budgetCurrency, sum: deal.budget ?? 0 }])}
                  </span>
                  <Tooltip content={close.tooltip}>
                    <span className={cx('font-mono text-xs', close.tone === 'overdue' ? 'text-destructive' : 'text-muted-foreground')}>
                      {deal.expectedCloseAt.slice(0, 10)}
                    </span>
                  </Tooltip>
                </li>
              );
            })}
          </ul>
        </Card>
      ) : null}

      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <BlockHeader icon={AlertTriangleIcon} iconClassName="text-amber-500" title="Зависшие сделки" note="(> 7 дней без движения)" onNavigate={onNavigate} />
          {data.staleDeals.length === 0 ? (
            <p className="text-sm text-muted-foreground">Нет зависших сделок — всё движется.</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {data.staleDeals.map((deal) => (
                <li key={deal.id} className="flex items-center gap-3 text-sm">
                  <RecordButton title={deal.title} tooltip="Открыть сделку" onClick={() => onNavigate('deals', deal.id)} />
                  {deal.stageName ? <span className="truncate text-xs text-muted-foreground">{deal.stageName}</span> : null}
                  <span className="ml-auto shrink-0 text-xs text-amber-500">{deal.days ?? 0} дн</span>
                </li>
              ))}
            </ul>
          )}
        </Card>
        <Card>
          <BlockHeader title="Недавние сделки" to="deals" onNavigate={onNavigate} />
          {data.recentDeals.length === 0 ? (
            <p className="text-sm text-muted-foreground">Сделок пока нет.</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {data.recentDeals.map((deal) => (
                <li key={deal.id} className="flex items-center gap-3 text-sm">
                  <RecordButton title={deal.title} tooltip="Открыть сделку" onClick={() => onNavigate('deals', deal.id)} />
                  {deal.companyName ? <span className="ml-auto truncate text-xs text-muted-foreground">{deal.companyName}</span> : null}
                </li>
              ))}
            </ul>
          )}
          {data.newestLeads.length > 0 ? (
            <div className="mt-4">
              <BlockHeader title="Новые лиды" to="leads" onNavigate={onNavigate} />
              <ul className="flex flex-col gap-1">
                {data.newestLeads.map((lead) => (
                  <li key={lead.id} className="text-sm">
                    <RecordButton title={lead.name || lead.email || 'Без имени'} onClick={() => onNavigate('leads', lead.id)} />
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
        </Card>
      </div>
    </div>
  );
}
