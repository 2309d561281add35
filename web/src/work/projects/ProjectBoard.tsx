import { PencilIcon } from 'lucide-react';
import { memo, useCallback } from 'react';
import { BoardCard, BoardColumns, type BoardColumnDef } from '../../frame/collection';
import type { Navigate } from '../../frame/navigation';
import { Badge, Button, cx, fieldClasses } from '../../ui';
import { DealBadge } from './DealBadge';
import { PROJECT_STATUSES, effectiveStatus, type ProjectRow, type ProjectStatus } from './projects.logic';

export interface ProjectBoardProps {
  projects: readonly ProjectRow[];
  /** A card dropped on a column: the project's id and the column's status. */
  onDrop: (id: string, status: ProjectStatus) => void;
  onChangeStatus: (project: ProjectRow, status: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
  heightHint?: number;
}

// Every status is a column, always shown, without limits.
const COLUMNS: readonly BoardColumnDef<ProjectStatus>[] = PROJECT_STATUSES.map((status) => ({ key: status.code, label: status.label, color: status.color }));

const rowKey = (project: ProjectRow) => project.id;
const columnOf = (project: ProjectRow) => effectiveStatus(project.status);

/** The board layout: one column per project status, each scrolling on its own. */
export function ProjectBoard({ projects, onDrop, onChangeStatus, onEdit, onNavigate, heightHint = 0 }: ProjectBoardProps) {
  const renderCard = useCallback(
    (project: ProjectRow) => <ProjectCard project={project} onChangeStatus={onChangeStatus} onEdit={onEdit} onNavigate={onNavigate} />,
    [onChangeStatus, onEdit, onNavigate],
  );
  return (
    <BoardColumns
      columns={COLUMNS}
      rows={projects}
      rowKey={rowKey}
      columnOf={columnOf}
      renderCard={renderCard}
      onDrop={onDrop}
      cardEstimate={130}
      heightHint={heightHint}
      slots={{ board: 'project-board', column: 'project-column' }}
    />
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
        // A native select, as on the task board: cheap to draw for every card.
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
