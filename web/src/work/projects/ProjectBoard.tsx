import { PencilIcon } from 'lucide-react';
import { memo, useCallback, useMemo, useRef, type DragEvent } from 'react';
import type { Navigate } from '../../frame/navigation';
import { Badge, Button, cx, fieldClasses } from '../../ui';
import { useVirtualRows } from '../virtualRows';
import { DealBadge } from './DealBadge';
import { PROJECT_STATUSES, effectiveStatus, groupByProjectStatus, type ProjectRow, type ProjectStatus, type ProjectStatusChoice } from './projects.logic';

export interface ProjectBoardProps {
  projects: readonly ProjectRow[];
  draggedId: string | null;
  dropTarget: ProjectStatus | null;
  onDragStart: (id: string) => void;
  onDragEnd: () => void;
  onDragOverColumn: (code: ProjectStatus) => void;
  onDragLeaveColumn: (code: ProjectStatus) => void;
  /** A drop on a column: the id from the drag data (may be empty) and the column's status. */
  onDropOnColumn: (dataId: string, code: ProjectStatus) => void;
  onChangeStatus: (project: ProjectRow, status: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
  heightHint?: number;
}

/** The board layout: one column per project status, always all four, each scrolling on its own. */
export function ProjectBoard(props: ProjectBoardProps) {
  const groups = useMemo(() => groupByProjectStatus(props.projects), [props.projects]);
  return (
    <div data-slot="project-board" className="flex min-h-0 flex-1 gap-3 overflow-x-auto pb-2">
      {PROJECT_STATUSES.map((status) => (
        <BoardColumn key={status.code} status={status} projects={groups.get(status.code) ?? []} isDropTarget={props.dropTarget === status.code} board={props} />
      ))}
    </div>
  );
}

const CARD_ESTIMATE = 130;

function BoardColumn({ status, projects, isDropTarget, board }: { status: ProjectStatusChoice; projects: readonly ProjectRow[]; isDropTarget: boolean; board: ProjectBoardProps }) {
  const scroller = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((index: number) => projects[index].id, [projects]);
  const heightHint = board.heightHint ?? 0;
  // The column's header takes about 40 px of the board's height.
  const cards = useVirtualRows({ count: projects.length, keyOf, estimate: CARD_ESTIMATE, scroller, ...(heightHint > 40 ? { initialHeight: heightHint - 40 } : {}) });

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    board.onDragOverColumn(status.code);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving between the column's own elements keeps the mark.
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    board.onDragLeaveColumn(status.code);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    board.onDropOnColumn(event.dataTransfer.getData('text/plain'), status.code);
  };

  return (
    <section
      data-slot="project-column"
      data-code={status.code}
      aria-label={status.label}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
      className={cx('flex w-72 shrink-0 flex-col rounded-lg border bg-muted/40', isDropTarget && 'border-primary bg-primary/10 ring-2 ring-primary/60')}
    >
      <header className="flex items-center gap-2 px-3 py-2 text-sm">
        <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: status.color }} />
        <span className="truncate font-medium">{status.label}</span>
        <span data-slot="column-count" className="ml-auto text-xs tabular-nums text-muted-foreground">
          {projects.length}
        </span>
      </header>
      <div ref={scroller} className="min-h-24 flex-1 overflow-y-auto px-2 pb-2">
        <div style={{ height: cards.before }} />
        {projects.slice(cards.start, cards.end).map((project) => (
          <div key={project.id} ref={cards.measure(project.id)} className="pb-2">
            <ProjectCard
              project={project}
              dragged={board.draggedId === project.id}
              onDragStart={board.onDragStart}
              onDragEnd={board.onDragEnd}
              onChangeStatus={board.onChangeStatus}
              onEdit={board.onEdit}
              onNavigate={board.onNavigate}
            />
          </div>
        ))}
        <div style={{ height: cards.after }} />
      </div>
    </section>
  );
}

interface ProjectCardProps {
  project: ProjectRow;
  dragged: boolean;
  onDragStart: (id: string) => void;
  onDragEnd: () => void;
  onChangeStatus: (project: ProjectRow, status: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
}

const ProjectCard = memo(function ProjectCard({ project, dragged, onDragStart, onDragEnd, onChangeStatus, onEdit, onNavigate }: ProjectCardProps) {
  const status = effectiveStatus(project.status);
  const known = PROJECT_STATUSES.some((choice) => choice.code === status);
  const startDrag = (event: DragEvent) => {
    event.dataTransfer.setData('text/plain', project.id);
    event.dataTransfer.effectAllowed = 'move';
    onDragStart(project.id);
  };
  return (
    <article
      draggable
      data-slot="project-card"
      data-project-id={project.id}
      onDragStart={startDrag}
      onDragEnd={onDragEnd}
      className={cx('flex cursor-grab flex-col gap-2 rounded-md border bg-card p-3 text-sm text-card-foreground shadow-card', dragged && 'opacity-50')}
    >
      <div className="flex items-start gap-1">
        <span className="min-w-0 flex-1 font-semibold break-words">{project.name}</span>
        <Button variant="ghost" size="icon" className="size-7" aria-label="Редактировать" onClick={() => onEdit(project.id)}>
          <PencilIcon className="size-3.5" />
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-1.5 text-xs">
        <Badge variant="muted" className="tabular-nums">{`${project.tasks} задач`}</Badge>
        {typeof project.progress === 'number' && project.progress > 0 ? <Badge className="tabular-nums">{`${project.progress}%`}</Badge> : null}
        <DealBadge dealId={project.dealId} dealTitle={project.dealTitle} onNavigate={onNavigate} />
      </div>
      {project.companyName ? <div className="truncate text-xs text-muted-foreground">{project.companyName}</div> : null}
      {/* A native select, as on the task board: cheap to draw for every card. */}
      <select
        aria-label="Статус"
        value={status}
        onChange={(event) => onChangeStatus(project, event.target.value)}
        className={cx(fieldClasses, 'h-7 cursor-pointer bg-card px-2 text-xs')}
      >
        {known ? null : <option value={status}>{status}</option>}
        {PROJECT_STATUSES.map((choice) => (
          <option key={choice.code} value={choice.code}>
            {`→ ${choice.label}`}
          </option>
        ))}
      </select>
    </article>
  );
});
