import { ChevronDownIcon, PencilIcon } from 'lucide-react';
import { memo, useRef, useState, type DragEvent } from 'react';
import { BoardCard, useWindowedList } from '../../frame/collection';
import type { Navigate } from '../../frame/navigation';
import { Badge, Button, cx, fieldClasses } from '../../ui';
import { DealBadge } from './DealBadge';
import { PROJECT_STATUSES, effectiveStatus, type ProjectRow, type ProjectStatus, type ProjectStatusChoice } from './projects.logic';
import { projectCountSql, projectListSql } from './projects.queries';

export interface ProjectBoardProps {
  search: string;
  /** A card dropped on a column: the project's id and the column's status. */
  onDrop: (id: string, status: ProjectStatus) => void;
  onChangeStatus: (project: ProjectRow, status: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
  heightHint?: number;
}

/**
 * The board layout: one column per project status, always all four, without limits. Each column
 * reads its own cards from SQL a page at a time and scrolls on its own.
 */
export function ProjectBoard(props: ProjectBoardProps) {
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [target, setTarget] = useState<ProjectStatus | null>(null);
  const dragged = useRef<string | null>(null);
  const drag: DragState = {
    draggedId,
    target,
    start(id) {
      dragged.current = id;
      setDraggedId(id);
    },
    end() {
      dragged.current = null;
      setDraggedId(null);
      setTarget(null);
    },
    over: (code) => setTarget((current) => (current === code ? current : code)),
    leave: (code) => setTarget((current) => (current === code ? null : current)),
    drop(dataId, code) {
      // The id travels as the drag data; the card seen starting the drag is the fallback.
      const id = dataId || dragged.current;
      this.end();
      if (id) props.onDrop(id, code);
    },
  };
  return (
    <div
      data-slot="project-board"
      className={cx(
        'flex min-h-0 flex-1 gap-3 overflow-x-auto pb-2',
        '[&::-webkit-scrollbar]:h-2.5 [&::-webkit-scrollbar-track]:rounded-full [&::-webkit-scrollbar-track]:bg-muted',
        '[&::-webkit-scrollbar-thumb]:rounded-full [&::-webkit-scrollbar-thumb]:bg-muted-foreground/40',
      )}
    >
      {PROJECT_STATUSES.map((status) => (
        <ProjectColumn key={status.code} status={status} board={props} drag={drag} />
      ))}
    </div>
  );
}

interface DragState {
  draggedId: string | null;
  target: ProjectStatus | null;
  start(id: string): void;
  end(): void;
  over(code: ProjectStatus): void;
  leave(code: ProjectStatus): void;
  drop(dataId: string, code: ProjectStatus): void;
}

const CARD_ESTIMATE = 140;
const HEADER_HEIGHT = 40;

function ProjectColumn({ status, board, drag }: { status: ProjectStatusChoice; board: ProjectBoardProps; drag: DragState }) {
  const scroller = useRef<HTMLDivElement>(null);
  const heightHint = board.heightHint ?? 0;
  const listSql = projectListSql(board.search, status.code);
  const cards = useWindowedList<ProjectRow>({
    sql: listSql.sql,
    countSql: projectCountSql(board.search, status.code),
    params: listSql.params,
    estimate: CARD_ESTIMATE,
    scroller,
    page: 50,
    ...(heightHint > HEADER_HEIGHT ? { initialHeight: heightHint - HEADER_HEIGHT } : {}),
  });

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    drag.over(status.code);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving between the column's own elements keeps the mark.
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    drag.leave(status.code);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    drag.drop(event.dataTransfer.getData('text/plain'), status.code);
  };

  const rows = [];
  for (let index = cards.start; index < cards.end; index += 1) {
    const project = cards.rowAt(index);
    rows.push(
      <div
        key={index}
        ref={cards.measure(String(index))}
        draggable={project !== undefined}
        onDragStart={(event) => {
          if (!project) return;
          event.dataTransfer.setData('text/plain', project.id);
          event.dataTransfer.effectAllowed = 'move';
          drag.start(project.id);
        }}
        onDragEnd={() => drag.end()}
        className={cx('cursor-grab pb-2', project && drag.draggedId === project.id && 'opacity-50')}
      >
        {project ? (
          <ProjectCard project={project} onChangeStatus={board.onChangeStatus} onEdit={board.onEdit} onNavigate={board.onNavigate} />
        ) : (
          <div className="h-32 rounded-md border bg-card/50" />
        )}
      </div>,
    );
  }

  return (
    // The four columns share the width (down to a minimum, then the board scrolls), so that all
    // of them fit a 1280-pixel window.
    <section
      data-slot="project-column"
      data-code={status.code}
      aria-label={status.label}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      className={cx('flex min-w-56 max-w-80 flex-1 basis-0 flex-col rounded-lg border bg-muted/40', drag.target === status.code && 'border-primary bg-primary/10 ring-2 ring-primary/60')}
    >
      <header className="flex items-center gap-2 px-3 py-2 text-sm">
        <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: status.color }} />
        <span className="truncate font-medium">{status.label}</span>
        <span data-slot="column-count" className="ml-auto text-xs tabular-nums text-muted-foreground">
          {cards.count}
        </span>
      </header>
      <div
        ref={scroller}
        className="min-h-24 flex-1 overflow-y-auto px-2 pb-2 [&::-webkit-scrollbar]:w-1.5 [&::-webkit-scrollbar-thumb]:rounded-full [&::-webkit-scrollbar-thumb]:bg-muted-foreground/30"
      >
        <div style={{ height: cards.before }} />
        {rows}
        <div style={{ height: cards.after }} />
      </div>
    </section>
  );
}

interface ProjectCardProps {
  project: ProjectRow;
  onChangeStatus: (project: ProjectRow, status: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
}

const ProjectCard = memo(function ProjectCard({ project, onChangeStatus, onEdit, onNavigate }: ProjectCardProps) {
  const status = effectiveStatus(project.status);
  const known = PROJECT_STATUSES.some((choice) => choice.code === status);
  return (
    <BoardCard
      data-project-id={project.id}
      title={project.name}
      actions={
        <Button variant="ghost" size="icon" className="size-7" aria-label="Редактировать" onClick={() => onEdit(project.id)}>
          <PencilIcon className="size-3.5" />
        </Button>
      }
      footer={
        // A native select, as on the task board: cheap to draw for every card. Drawn by the page
        // rather than the toolkit (whose light widget ignores the dark theme), so with a chevron of its own.
        <div className="relative">
          <select
            aria-label="Статус"
            value={status}
            onChange={(event) => onChangeStatus(project, event.target.value)}
            className={cx(fieldClasses, 'h-7 cursor-pointer appearance-none bg-card pl-2 pr-7 text-xs')}
          >
            {known ? null : <option value={status}>{status}</option>}
            {PROJECT_STATUSES.map((choice) => (
              <option key={choice.code} value={choice.code}>
                {`→ ${choice.label}`}
              </option>
            ))}
          </select>
          <ChevronDownIcon aria-hidden className="pointer-events-none absolute right-2 top-1/2 size-3.5 -translate-y-1/2 text-muted-foreground" />
        </div>
      }
    >
      <div className="flex flex-wrap items-center gap-1.5 text-xs">
        <Badge variant="muted" className="tabular-nums">{`${project.tasks} задач`}</Badge>
        {typeof project.progress === 'number' && project.progress > 0 ? <Badge className="tabular-nums">{`${project.progress}%`}</Badge> : null}
        <DealBadge dealId={project.dealId} dealTitle={project.dealTitle} onNavigate={onNavigate} />
      </div>
      {project.companyName ? <div className="truncate text-xs text-muted-foreground">{project.companyName}</div> : null}
    </BoardCard>
  );
});
