import { BanIcon, CalendarRangeIcon, FilterIcon, InboxIcon, TimerIcon, TrophyIcon, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { formatMonthYearShort } from '../../lib/days';
import { LEAD_SOURCES, labelOf } from '../../lib/labels';
import { formatMoneyCompact } from '../../lib/money';
import { useNow } from '../../lib/useNow';
import { BarRow, Button, Skeleton, Tooltip } from '../../ui';
import { conversionPercent, formatHours, PERIODS, periodStart, revenueByMonth, winRate, type PeriodKey } from './analytics.logic';
import { useAnalytics } from './analytics.queries';

const MINUTE = 60_000;
const NO_DATA = 'Пока нет данных.';

function Report({ icon: Icon, title, note, children }: { icon: LucideIcon; title: string; note: string; children: ReactNode }) {
  return (
    <section data-slot="report" aria-label={title} className="rounded-lg border bg-card p-4 text-card-foreground shadow-card">
      <h2 className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <Icon className="size-4 text-muted-foreground" />
        {title}
        <span className="text-xs font-normal text-muted-foreground">{note}</span>
      </h2>
      {children}
    </section>
  );
}

function Bars<T>({ rows, value, label, display, tooltip }: {
  rows: readonly T[];
  value: (row: T) => number;
  label: (row: T) => string;
  display?: (row: T) => ReactNode;
  tooltip?: (row: T) => string;
}) {
  if (rows.length === 0) return <p className="text-sm text-muted-foreground">{NO_DATA}</p>;
  const max = Math.max(1, ...rows.map(value));
  return (
    // One grid for the whole report, so that every bar starts and ends where the others do. The bar
    // keeps a width of its own: a long amount in several currencies wraps rather than squeezing it away.
    <div className="grid grid-cols-[minmax(0,10rem)_minmax(6rem,1fr)_auto] gap-x-3 gap-y-2">
      {rows.map((row, index) => {
        const bar = <BarRow key={index} className="col-span-3 grid-cols-subgrid" label={label(row)} value={value(row)} max={max} display={display?.(row)} />;
        return tooltip ? (
          <Tooltip key={index} content={tooltip(row)}>
            <div className="col-span-3 grid grid-cols-subgrid">{bar}</div>
          </Tooltip>
        ) : (
          bar
        );
      })}
    </div>
  );
}

/** Six bar reports over the local database, some narrowed to the chosen period. */
export function Analytics(_props: SectionViewProps) {
  const [period, setPeriod] = useState<PeriodKey>('all');
  const now = useNow(MINUTE);
  const data = useAnalytics(periodStart(period, now));

  if (data.loading) {
    return (
      <div className="grid gap-4 lg:grid-cols-2" aria-busy="true">
        {[0, 1, 2, 3].map((index) => (
          <Skeleton key={index} className="h-40" />
        ))}
      </div>
    );
  }

  const rate = winRate(data.won, data.lost);
  const months = revenueByMonth(data.revenue);
  const time = data.time.length > 0 && Number(data.time[0].seconds ?? 0) > 0 ? data.time : [];

  return (
    <div data-slot="analytics" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        {PERIODS.map(({ key, label }) => (
          <Button key={key} size="sm" variant={key === period ? 'default' : 'outline'} aria-pressed={key === period} onClick={() => setPeriod(key)}>
            {label}
          </Button>
        ))}
        <span className="text-xs text-muted-foreground">конверсия и выручка — за период; воронка — текущая</span>
      </div>
      <div className="grid gap-4 lg:grid-cols-2">
        <Report icon={FilterIcon} title="Воронка продаж" note="(открытые сделки)">
          <Bars rows={data.funnel} value={(row) => Number(row.n)} label={(row) => row.name ?? '—'} />
        </Report>

        <Report icon={TrophyIcon} title="Конверсия" note="(по закрытым)">
          {rate === null ? (
            <p className="text-sm text-muted-foreground">{NO_DATA}</p>
          ) : (
            <div className="flex flex-col gap-2 text-sm">
              <div className="flex items-baseline gap-2">
                <span className="text-3xl font-semibold tabular-nums">{rate}%</span>
                <span className="text-muted-foreground">win rate</span>
              </div>
              <div className="flex h-2.5 overflow-hidden rounded-full bg-rose-500/70" aria-hidden>
                <div className="h-full bg-emerald-500" style={{ width: `${rate}%` }} />
              </div>
              <div className="flex flex-wrap justify-between gap-2">
                <span className="text-emerald-500">
                  Выиграно: {data.won} · {formatMoneyCompact(data.wonSums)}
                </span>
                <span className="text-rose-500">Проиграно: {data.lost}</span>
              </div>
              {data.cycleDays !== null ? <div className="text-muted-foreground">Средний цикл сделки: {data.cycleDays} дн</div> : null}
            </div>
          )}
        </Report>

        <Report icon={BanIcon} title="Причины проигрыша" note="(за период)">
          <Bars
            rows={data.reasons}
            value={(row) => Number(row.n)}
            label={(row) => row.reason}
            tooltip={(row) => formatMoneyCompact([{ currency: 'RUB', sum: row.roubles }])}
          />
        </Report>

        <Report icon={CalendarRangeIcon} title="Выручка по месяцам" note="(выигранные)">
          <Bars
            rows={months}
            value={(month) => month.roubles}
            label={(month) => formatMonthYearShort(month.month)}
            display={(month) => formatMoneyCompact(month.sums)}
          />
        </Report>

        <Report icon={InboxIcon} title="Лиды по источникам" note="(за период · конверсия)">
          <Bars
            rows={data.sources}
            value={(row) => Number(row.n)}
            label={(row) => labelOf(LEAD_SOURCES, row.source)}
            display={(row) => (
              <Tooltip content="Всего · конверсия в сделку">
                <span>
                  {row.n} · {conversionPercent(Number(row.n), Number(row.converted))}%
                </span>
              </Tooltip>
            )}
          />
        </Report>

        <Report icon={TimerIcon} title="Время по проектам" note="(топ)">
          <Bars rows={time} value={(row) => Number(row.seconds ?? 0)} label={(row) => row.name} display={(row) => formatHours(row.seconds)} />
        </Report>
      </div>
    </div>
  );
}
