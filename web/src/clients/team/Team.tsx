import { PencilIcon, UsersIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { SectionViewProps } from '../../frame/navigation';
import { useFilledList } from '../../frame/collection';
import { PlaceholderBars } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { localMonthStart } from '../../lib/days';
import { formatMoney } from '../../lib/money';
import { useNow } from '../../lib/useNow';
import { Badge, Button, Skeleton, cx } from '../../ui';
import { MemberEditor } from './MemberEditor';
import { isSwitchedOff, memberSubtitle, memberTitle, planProgress, planText, rateText, roleText, teamAccess, type MemberRow, type TeamAccess } from './team.logic';
import { MEMBER_COUNT_SQL, MEMBER_LIST_SQL } from './team.queries';

const ROW_HEIGHT = 57;

// Written out whole, so that the style build finds every class.
const GRIDS = {
  plain: 'grid-cols-[minmax(0,2fr)_minmax(0,1fr)]',
  money: 'grid-cols-[minmax(0,2fr)_minmax(0,1fr)_9rem_9rem_11rem]',
  moneyEdit: 'grid-cols-[minmax(0,2fr)_minmax(0,1fr)_9rem_9rem_11rem_2.5rem]',
  edit: 'grid-cols-[minmax(0,2fr)_minmax(0,1fr)_2.5rem]',
};

function gridOf(access: TeamAccess): string {
  const columns = access.moneyColumns ? (access.editMembers ? GRIDS.moneyEdit : GRIDS.money) : access.editMembers ? GRIDS.edit : GRIDS.plain;
  return cx('grid items-center gap-x-3 px-3', columns);
}

/** The members of the workspace; money columns for managing rights, the editor for administrators. */
export function Team(_props: SectionViewProps) {
  const user = useSessionUser();
  const access = teamAccess(user?.role);
  const [editing, setEditing] = useState<string | null>(null);
  // The month's start moves only when the month does; the hour is fine enough to notice it.
  const monthStart = localMonthStart(useNow(3_600_000)).toISOString();
  const { list, head, bodyBox, scroller, container, bodyHeight, firstLoading: isLoading } = useFilledList<MemberRow>({
    sql: MEMBER_LIST_SQL,
    countSql: MEMBER_COUNT_SQL,
    params: [monthStart],
    estimate: ROW_HEIGHT,
    page: 50,
  });
  const grid = gridOf(access);

  const rows: ReactNode[] = [];
  for (let index = list.start; index < list.end; index += 1) {
    const member = list.rowAt(index);
    rows.push(
      <div key={index} ref={list.measure(String(index))}>
        {member ? (
          <MemberListRow member={member} own={member.id === user?.id} grid={grid} access={access} onEdit={() => setEditing(member.id)} />
        ) : (
          <div className="flex h-[57px] items-center border-b px-3">
            <Skeleton className="h-4 w-1/2" />
          </div>
        )}
      </div>,
    );
  }

  return (
    <div data-slot="team-view" className="flex flex-col gap-3">
      <p ref={head} className="text-sm text-muted-foreground">
        Оффлайн правятся должность, ставка и личный план. Приглашения, роли и отключение сотрудников — в веб-версии.
      </p>
      <div ref={bodyBox} style={!isLoading && bodyHeight > 0 && list.count > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {isLoading ? <PlaceholderBars count={3} /> : null}
        <div ref={scroller} data-slot="team-table" className={cx('min-h-0 flex-1 overflow-y-auto rounded-md border', isLoading && 'hidden')}>
          <div className={cx(grid, 'sticky top-0 z-10 h-9 border-b bg-muted text-xs font-medium text-muted-foreground')}>
            <span>Сотрудник</span>
            <span>Роль</span>
            {access.moneyColumns ? (
              <>
                <span className="text-right">Ставка / час</span>
                <span className="text-right">План месяца</span>
                <span className="text-right">Факт</span>
              </>
            ) : null}
            {access.editMembers ? <span /> : null}
          </div>
          {!isLoading && list.count === 0 ? (
            <div className="flex items-center justify-center gap-2 px-3 py-8 text-sm text-muted-foreground">
              <UsersIcon className="size-5" />
              Сотрудники появятся после синхронизации
            </div>
          ) : null}
          <div ref={container}>
            <div style={{ height: list.before }} />
            {rows}
            <div style={{ height: list.after }} />
          </div>
        </div>
      </div>
      {editing !== null && access.editMembers ? <MemberEditor memberId={editing} open onClose={() => setEditing(null)} /> : null}
    </div>
  );
}

interface MemberListRowProps {
  member: MemberRow;
  own: boolean;
  grid: string;
  access: TeamAccess;
  onEdit: () => void;
}

function MemberListRow({ member, own, grid, access, onEdit }: MemberListRowProps) {
  const off = isSwitchedOff(member);
  const progress = planProgress(member.wonThisMonth, member.monthlyRevenueGoal);
  return (
    <div data-slot="member-row" data-member-id={member.id} className={cx(grid, 'min-h-14 border-b py-2 text-sm', off && 'opacity-50')}>
      <span className="flex min-w-0 flex-col">
        <span className="truncate font-medium">
          {memberTitle(member)}
          {own ? <span className="ml-1.5 text-xs font-normal text-muted-foreground">— это вы</span> : null}
        </span>
        <span className="truncate text-xs text-muted-foreground">{memberSubtitle(member)}</span>
      </span>
      <span className="flex flex-wrap gap-1">
        <Badge variant="outline">{roleText(member.role)}</Badge>
        {off ? <Badge variant="outline">отключён</Badge> : null}
      </span>
      {access.moneyColumns ? (
        <>
          <span data-slot="member-rate" className="text-right tabular-nums">
            {rateText(member.hourlyRate)}
          </span>
          <span data-slot="member-plan" className="text-right tabular-nums">
            {planText(member.monthlyRevenueGoal)}
          </span>
          <span data-slot="member-fact" className="text-right tabular-nums">
            {formatMoney(member.wonThisMonth, 'RUB')}
            {progress ? (
              <span className={cx('ml-1.5 text-xs', progress.reached ? 'text-emerald-600 dark:text-emerald-400' : 'text-muted-foreground')}>{`${progress.percent}%`}</span>
            ) : null}
          </span>
        </>
      ) : null}
      {access.editMembers ? (
        <span className="flex justify-end">
          <Button variant="ghost" size="icon" className="size-8" title="Редактировать" aria-label="Редактировать" onClick={onEdit}>
            <PencilIcon />
          </Button>
        </span>
      ) : null}
    </div>
  );
}
