import { memo, useEffect, useRef, type DragEvent } from 'react';
import { useWindowedList } from '../../frame/collection';
import { useDatabase } from '../../store/databaseContext';
import { cx } from '../../ui';
import { DealCard, type DealActions } from './DealCard';
import { MoneyLine } from './MoneyLine';
import { dealFilterSql, type DealCardRow, type DealFilters, type DealMode, type StageRow, type Sums } from './deals.logic';
import { columnCountSql, columnParams, columnSql, readPosition, type LinkedProject } from './deals.queries';

export interface Reveal {
  id: string;
  stageId: string;
  updatedAt: string | null;
  n: number;
}

export interface DealColumnProps {
  stage: StageRow;
  stages: readonly StageRow[];
  mode: DealMode;
  filters: DealFilters;
  userId: string | null;
  now: Date;
  sums: Sums;
  /** Deals moved here whose move the column's query has not shown yet, newest first. */
  arriving: readonly DealCardRow[];
  /** Deals moved away from their stage, by id, with the stage they are going to. */
  leaving: ReadonlyMap<string, string>;
  firstWon: string | null;
  firstLost: string | null;
  firstOpen: string | null;
  projects: ReadonlyMap<string, LinkedProject>;
  expandedId: string | null;
  selected: ReadonlySet<string>;
  draggedId: string | null;
  isDropTarget: boolean;
  reveal: Reveal | null;
  actions: DealActions;
  onDragOver(stageId: string): void;
  onDragLeave(stageId: string): void;
  onDrop(dataId: string, stageId: string): void;
  heightHint: number;
  /** False while the board is mounted but not shown yet. */
  visible: boolean;
}

const CARD_ESTIMATE = 170;
const HEADER_HEIGHT = 56;

/** One stage's column: the header with count and sum, and the cards in view, read a page at a time. */
export const DealColumn = memo(function DealColumn(props: DealColumnProps) {
  const { stage, mode, filters, userId, now, sums, arriving, leaving, expandedId, selected, draggedId, isDropTarget, reveal, heightHint, visible } = props;
  const db = useDatabase();
  const scroller = useRef<HTMLDivElement>(null);
  const filter = dealFilterSql(mode, filters, userId, now);
  const list = useWindowedList<DealCardRow>({
    sql: columnSql(filter.where),
    countSql: columnCountSql(filter.where),
    params: columnParams(stage.id, filter.params),
    estimate: CARD_ESTIMATE,
    scroller,
    page: 50,
    ...(heightHint > HEADER_HEIGHT ? { initialHeight: heightHint - HEADER_HEIGHT } : {}),
  });

  // A deal opened from elsewhere: scroll its column to it, wherever it stands in the order, once
  // the column knows its length (a column mounted with the request has not read it yet).
  const revealN = reveal && reveal.stageId === stage.id ? reveal.n : null;
  const latest = useRef({ reveal, scrollToIndex: list.scrollToIndex, mode, filters, userId, now });
  latest.current = { reveal, scrollToIndex: list.scrollToIndex, mode, filters, userId, now };
  const handled = useRef<number | null>(null);
  const known = list.count > 0;
  useEffect(() => {
    const target = latest.current.reveal;
    // A hidden column cannot scroll: wait until the board shows it.
    if (revealN === null || !target || !known || !visible || handled.current === revealN) return;
    handled.current = revealN;
    const { mode: listMode, filters: listFilters, userId: listUser, now: listNow } = latest.current;
    void readPosition(db, { id: target.id, stageId: stage.id, updatedAt: target.updatedAt }, listMode, listFilters, listUser, listNow).then((index) => {
      const selector = `[data-deal-id="${target.id.replace(/["\\]/g, '\\$&')}"]`;
      const find = () => scroller.current?.querySelector(selector);
      latest.current.scrollToIndex(index);
      // The rows around the index are drawn in the next frame; cards above it measured only then
      // can push it out again, so it is looked for once more.
      let tries = 0;
      const settle = () => {
        const element = find();
        if (element) element.scrollIntoView({ block: 'nearest' });
        else if (tries++ < 5) {
          latest.current.scrollToIndex(index);
          requestAnimationFrame(settle);
        }
      };
      requestAnimationFrame(() => requestAnimationFrame(settle));
    });
  }, [revealN, known, visible, db, stage.id]);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    props.onDragOver(stage.id);
  };
  const onDragLeave = (event: DragEvent) => {
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    props.onDragLeave(stage.id);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    props.onDrop(event.dataTransfer.getData('text/plain'), stage.id);
  };

  const card = (deal: DealCardRow) => (
    <DealCard
      deal={deal}
      mode={mode}
      stage={stage}
      stages={props.stages}
      firstWon={props.firstWon}
      firstLost={props.firstLost}
      firstOpen={props.firstOpen}
      project={props.projects.get(deal.id)}
      expanded={expandedId === deal.id}
      selected={selected.has(deal.id)}
      dragged={draggedId === deal.id}
      now={now}
      actions={props.actions}
    />
  );

  const rendered = new Set<string>();
  const rows: { index: number; deal: DealCardRow | undefined }[] = [];
  for (let index = list.start; index < list.end; index += 1) {
    const deal = list.rowAt(index);
    if (deal) rendered.add(deal.id);
    rows.push({ index, deal });
  }
  const pinned = arriving.filter((deal) => !rendered.has(deal.id));

  return (
    <section
      data-slot="deal-column"
      data-stage-id={stage.id}
      aria-label={stage.name ?? ''}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      className={cx('flex w-72 shrink-0 flex-col rounded-lg border bg-muted/40', isDropTarget && 'border-primary bg-primary/10 ring-2 ring-primary/60')}
    >
      <header className="flex flex-col gap-0.5 px-3 py-2">
        <div className="flex items-center gap-2 text-sm">
          <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: stage.color ?? undefined }} />
          <span className="truncate font-medium">{stage.name}</span>
          <span data-slot="column-count" className="ml-auto text-xs tabular-nums text-muted-foreground">
            {sums.count}
          </span>
        </div>
        <div data-slot="column-sum" className="text-xs tabular-nums text-muted-foreground">
          <MoneyLine text={sums.sum} />
        </div>
      </header>
      <div ref={scroller} className="min-h-24 flex-1 overflow-y-auto px-2 pb-2">
        {pinned.map((deal) => (
          <div key={`arriving-${deal.id}`} className="pb-2">
            {card(deal)}
          </div>
        ))}
        <div style={{ height: list.before }} />
        {rows.map(({ index, deal }) =>
          deal === undefined ? (
            <div key={`row-${index}`} ref={list.measure(String(index))} className="pb-2">
              <div className="h-36 animate-pulse rounded-md border bg-card/60" />
            </div>
          ) : leaving.has(deal.id) && leaving.get(deal.id) !== stage.id ? (
            // Moved away: drawn as nothing until the query's next answer leaves it out.
            <div key={deal.id} ref={list.measure(String(index))} />
          ) : (
            <div key={deal.id} ref={list.measure(String(index))} className="pb-2">
              {card(deal)}
            </div>
          ),
        )}
        <div style={{ height: list.after }} />
      </div>
    </section>
  );
});
