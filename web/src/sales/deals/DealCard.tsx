import { ChevronDownIcon, ChevronRightIcon, CopyIcon, FolderPlusIcon, PencilIcon, Trash2Icon, UserRoundIcon } from 'lucide-react';
import { memo, type DragEvent } from 'react';
import { ConfirmDeleteDialog } from '../../frame/shared';
import { Badge, Button, Checkbox, cx, fieldClasses } from '../../ui';
import { DealPanel } from './DealPanel';
import {
  cardMoney,
  closeDayText,
  dayBadge,
  isOverdue,
  probabilityBadge,
  stageTypeOf,
  type DealCardRow,
  type DealMode,
  type StageRow,
} from './deals.logic';
import type { LinkedProject } from './deals.queries';

/** What a card can ask the board to do; the object never changes, so cards stay memoised. */
export interface DealActions {
  toggleExpanded(dealId: string): void;
  toggleSelected(dealId: string): void;
  moveTo(deal: DealCardRow, stageId: string, how: 'drop' | 'list' | 'won' | 'lost' | 'reopen'): void;
  createProject(dealId: string): void;
  duplicate(dealId: string): void;
  edit(dealId: string): void;
  remove(dealId: string): void;
  openProject(projectId: string): void;
  openCompany(companyId: string): void;
  openContact(contactId: string): void;
  dragStart(deal: DealCardRow): void;
  dragEnd(): void;
}

export interface DealCardProps {
  deal: DealCardRow;
  mode: DealMode;
  /** The column's stage (the card's stage among the stages). */
  stage: StageRow | undefined;
  stages: readonly StageRow[];
  firstWon: string | null;
  firstLost: string | null;
  firstOpen: string | null;
  project: LinkedProject | undefined;
  expanded: boolean;
  selected: boolean;
  dragged: boolean;
  now: Date;
  actions: DealActions;
}

const iconButton = 'size-7 shrink-0 text-muted-foreground hover:text-foreground';

export const DealCard = memo(function DealCard({
  deal,
  mode,
  stage,
  stages,
  firstWon,
  firstLost,
  firstOpen,
  project,
  expanded,
  selected,
  dragged,
  now,
  actions,
}: DealCardProps) {
  const type = stageTypeOf(stage?.type);
  const days = mode === 'active' ? dayBadge(deal.stageChangedAt, now) : null;
  const overdue = isOverdue(deal.expectedCloseAt, type, now);
  const probability = mode === 'active' ? probabilityBadge(stage?.probability) : null;
  const onDragStart = (event: DragEvent) => {
    event.dataTransfer.setData('text/plain', deal.id);
    event.dataTransfer.effectAllowed = 'move';
    actions.dragStart(deal);
  };
  const knownStage = stages.some((candidate) => candidate.id === deal.stageId);

  return (
    <article
      draggable={!expanded}
      data-slot="deal-card"
      data-deal-id={deal.id}
      data-expanded={expanded || undefined}
      onDragStart={expanded ? undefined : onDragStart}
      onDragEnd={() => actions.dragEnd()}
      className={cx(
        'flex flex-col gap-2 rounded-md border bg-card p-3 text-sm text-card-foreground shadow-card',
        !expanded && 'cursor-grab',
        dragged && 'opacity-50',
        selected && 'ring-2 ring-primary/60',
      )}
    >
      <div className="flex items-start gap-1.5">
        <Checkbox className="mt-0.5" aria-label="Выбрать сделку" checked={selected} onCheckedChange={() => actions.toggleSelected(deal.id)} />
        <button
          type="button"
          data-slot="deal-title"
          aria-expanded={expanded}
          className="flex min-w-0 flex-1 items-start gap-1 text-left font-semibold [overflow-wrap:anywhere] hover:underline"
          onClick={() => actions.toggleExpanded(deal.id)}
        >
          {expanded ? <ChevronDownIcon className="mt-0.5 size-4 shrink-0" /> : <ChevronRightIcon className="mt-0.5 size-4 shrink-0" />}
          <span>{deal.title}</span>
        </button>
      </div>
      <div className="-my-1 flex items-center justify-end gap-0.5">
        {expanded && !project ? (
          <Button variant="ghost" size="icon" className={iconButton} title="Создать проект из сделки" aria-label="Создать проект из сделки" onClick={() => actions.createProject(deal.id)}>
            <FolderPlusIcon />
          </Button>
        ) : null}
        <Button variant="ghost" size="icon" className={iconButton} title="Дублировать (со всеми полями)" aria-label="Дублировать" onClick={() => actions.duplicate(deal.id)}>
          <CopyIcon />
        </Button>
        <Button variant="ghost" size="icon" className={iconButton} title="Редактировать" aria-label="Редактировать" onClick={() => actions.edit(deal.id)}>
          <PencilIcon />
        </Button>
        <ConfirmDeleteDialog title="Удалить сделку?" description="Сделка и её лента событий будут удалены. Действие необратимо." onConfirm={() => actions.remove(deal.id)}>
          <Button variant="ghost" size="icon" className={cx(iconButton, 'hover:text-destructive')} title="Удалить" aria-label="Удалить">
            <Trash2Icon />
          </Button>
        </ConfirmDeleteDialog>
      </div>
      <div className="flex flex-wrap items-center gap-1.5 text-xs">
        <span data-slot="deal-money" className="font-medium tabular-nums">
          {cardMoney(deal)}
        </span>
        {probability ? <Badge variant="muted">{probability}</Badge> : null}
        {days !== null ? (
          <Badge variant="warning" title="Давно без движения по стадии">
            {`⏳ ${days} дн`}
          </Badge>
        ) : null}
        {mode === 'active' && deal.expectedCloseAt ? (
          <Badge
            variant={overdue ? 'destructive' : 'outline'}
            data-overdue={overdue || undefined}
            title={overdue ? 'Ожидаемая дата закрытия просрочена' : 'Ожидаемая дата закрытия'}
          >
            {`📅 ${closeDayText(deal.expectedCloseAt)}`}
          </Badge>
        ) : null}
        {project ? (
          <button type="button" title="Открыть связанный проект" onClick={() => actions.openProject(project.id)}>
            <Badge variant="info" className="cursor-pointer">
              {project.progress === null ? 'Проект' : `Проект · ${project.progress}%`}
            </Badge>
          </button>
        ) : null}
      </div>
      {deal.companyName || deal.contactName || deal.ownerName ? (
        <div className="flex flex-col gap-0.5 text-xs text-muted-foreground">
          {deal.companyId && deal.companyName ? (
            <button type="button" title="Открыть компанию" className="truncate text-left hover:text-foreground hover:underline" onClick={() => actions.openCompany(deal.companyId ?? '')}>
              {deal.companyName}
            </button>
          ) : null}
          {deal.contactId && deal.contactName ? (
            <button
              type="button"
              title="Открыть контакт"
              className="flex items-center gap-1 truncate text-left hover:text-foreground hover:underline"
              onClick={() => actions.openContact(deal.contactId ?? '')}
            >
              <UserRoundIcon className="size-3 shrink-0" />
              {deal.contactName}
            </button>
          ) : null}
          {deal.ownerName ? <span className="truncate">{deal.ownerName}</span> : null}
        </div>
      ) : null}
      {mode === 'active' ? (
        <div className="flex flex-col gap-1">
          {/* A native select: cards are drawn often while a column scrolls, and this one costs
              next to nothing until it is opened. */}
          <select
            aria-label="Стадия"
            value={knownStage ? (deal.stageId ?? '') : ''}
            onChange={(event) => actions.moveTo(deal, event.target.value, 'list')}
            className={cx(fieldClasses, 'h-7 w-full cursor-pointer bg-card px-1 text-xs')}
          >
            {knownStage ? null : <option value="" />}
            {stages.map((option) => (
              <option key={option.id} value={option.id}>
                {`→ ${option.name ?? ''}`}
              </option>
            ))}
          </select>
          <div className="grid grid-cols-2 gap-1">
            <Button
              size="sm"
              variant="outline"
              className="h-7 px-2 text-xs text-emerald-600 dark:text-emerald-400"
              disabled={firstWon === null}
              onClick={() => firstWon && actions.moveTo(deal, firstWon, 'won')}
            >
              Выиграна
            </Button>
            <Button size="sm" variant="outline" className="h-7 px-2 text-xs text-rose-600 dark:text-rose-400" disabled={firstLost === null} onClick={() => firstLost && actions.moveTo(deal, firstLost, 'lost')}>
              Проиграна
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex items-center gap-2">
          <Badge variant={type === 'WON' ? 'success' : 'destructive'}>{type === 'WON' ? 'Выиграна' : 'Проиграна'}</Badge>
          <Button size="sm" variant="outline" className="ml-auto h-7 px-2 text-xs" disabled={firstOpen === null} onClick={() => firstOpen && actions.moveTo(deal, firstOpen, 'reopen')}>
            В работу
          </Button>
        </div>
      )}
      {expanded ? <DealPanel dealId={deal.id} organizationId={deal.organizationId} /> : null}
    </article>
  );
});
