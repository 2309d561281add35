import { ChevronDownIcon, ChevronRightIcon, CircleIcon, PencilIcon } from 'lucide-react';
import { memo, useEffect, useRef } from 'react';
import { BulkDeleteButton, SelectionBar, useWindowedList } from '../../frame/collection';
import type { Navigate } from '../../frame/navigation';
import { Badge, Button, Checkbox } from '../../ui';
import { useDatabase } from '../../store/databaseContext';
import { DealBadge } from './DealBadge';
import { isProjectOverdue, projectStatusColor, projectStatusLabel, type ProjectRow } from './projects.logic';
import { projectCountSql, projectListSql, projectPosition } from './projects.queries';
import { ProjectTasksPanel } from './ProjectTasksPanel';

export interface ProjectListProps {
  search: string;
  now: Date;
  selection: ReadonlySet<string>;
  /** Every project that passes the search is selected. */
  everything: boolean;
  expandedId: string | null;
  /** A project to bring into view, with a counter so the same project can be asked for twice. */
  reveal: { id: string; n: number } | null;
  onToggleExpanded: (id: string) => void;
  onToggleSelected: (id: string) => void;
  onToggleAll: () => void;
  onClearSelection: () => void;
  onBulkDelete: () => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
  heightHint?: number;
}

const ROW_ESTIMATE = 45;

/** The list layout: the selection header, then the rows in view, read from SQL a page at a time. */
export function ProjectList({
  search,
  now,
  selection,
  everything,
  expandedId,
  reveal,
  onToggleExpanded,
  onToggleSelected,
  onToggleAll,
  onClearSelection,
  onBulkDelete,
  onEdit,
  onNavigate,
  heightHint = 0,
}: ProjectListProps) {
  const db = useDatabase();
  const scroller = useRef<HTMLDivElement>(null);
  const container = useRef<HTMLDivElement>(null);
  const listSql = projectListSql(search);
  const list = useWindowedList<ProjectRow>({
    sql: listSql.sql,
    countSql: projectCountSql(search),
    params: listSql.params,
    estimate: ROW_ESTIMATE,
    scroller,
    container,
    page: 50,
    ...(heightHint > 0 ? { initialHeight: heightHint } : {}),
  });

  // Only a new request scrolls; the list changing under it does not.
  const scrollRef = useRef(list.scrollToIndex);
  scrollRef.current = list.scrollToIndex;
  const searchRef = useRef(search);
  searchRef.current = search;
  useEffect(() => {
    if (!reveal) return;
    const { id } = reveal;
    let cancelled = false;
    void projectPosition(db, id, searchRef.current).then((index) => {
      if (cancelled || index === null) return;
      scrollRef.current(index);
      requestAnimationFrame(() =>
        [...(scroller.current?.querySelectorAll<HTMLElement>('[data-project-id]') ?? [])].find((row) => row.dataset.projectId === id)?.scrollIntoView({ block: 'nearest' }),
      );
    });
    return () => {
      cancelled = true;
    };
  }, [reveal?.id, reveal?.n]);

  const rows = [];
  for (let index = list.start; index < list.end; index += 1) {
    const project = list.rowAt(index);
    const expanded = project !== undefined && expandedId === project.id;
    rows.push(
      <div key={index} ref={list.measure(String(index))} data-project-id={project?.id}>
        {project ? (
          <ProjectListRow
            project={project}
            overdue={isProjectOverdue(project, now)}
            selected={selection.has(project.id)}
            expanded={expanded}
            onToggleExpanded={onToggleExpanded}
            onToggleSelected={onToggleSelected}
            onEdit={onEdit}
            onNavigate={onNavigate}
          />
        ) : (
          <div className="h-[45px] border-b" />
        )}
        {project && expanded ? (
          <div className="pb-3 pl-8 pr-2">
            <ProjectTasksPanel projectId={project.id} />
          </div>
        ) : null}
      </div>,
    );
  }

  return (
    <div ref={scroller} data-slot="project-list" className="min-h-0 flex-1 overflow-y-auto">
      <div className="mx-auto flex w-full max-w-4xl flex-col">
        <SelectionBar count={selection.size} checked={everything} onToggleAll={onToggleAll} onClear={onClearSelection} selectAllLabel="Выбрать все проекты">
          <BulkDeleteButton
            title={`Удалить проекты (${selection.size})?`}
            description="Выбранные проекты и связанные с ними задачи будут удалены. Действие необратимо."
            onConfirm={onBulkDelete}
          />
        </SelectionBar>
        <div ref={container}>
          <div style={{ height: list.before }} />
          {rows}
          <div style={{ height: list.after }} />
        </div>
      </div>
    </div>
  );
}

interface ProjectListRowProps {
  project: ProjectRow;
  overdue: boolean;
  selected: boolean;
  expanded: boolean;
  onToggleExpanded: (id: string) => void;
  onToggleSelected: (id: string) => void;
  onEdit: (id: string) => void;
  onNavigate?: Navigate;
}

const ProjectListRow = memo(function ProjectListRow({
  project,
  overdue,
  selected,
  expanded,
  onToggleExpanded,
  onToggleSelected,
  onEdit,
  onNavigate,
}: ProjectListRowProps) {
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  const color = projectStatusColor(project.status);
  return (
    <div data-slot="project-row" className="flex items-center gap-2 border-b px-2 py-2 text-sm">
      <Checkbox aria-label={`Выбрать проект «${project.name ?? ''}»`} checked={selected} onCheckedChange={() => onToggleSelected(project.id)} />
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <button
          type="button"
          data-slot="project-name"
          aria-expanded={expanded}
          onClick={() => onToggleExpanded(project.id)}
          className="flex min-w-0 items-center gap-1 text-left font-medium outline-none focus-visible:underline"
        >
          <Chevron className="size-4 shrink-0 text-muted-foreground" />
          <span className="truncate">{project.name}</span>
        </button>
        {overdue ? (
          <span data-slot="overdue" title="Просрочен дедлайн проекта" className="shrink-0 text-xs font-medium text-destructive">
            ⚠ просрочен
          </span>
        ) : null}
        <DealBadge dealId={project.dealId} dealTitle={project.dealTitle} onNavigate={onNavigate} />
      </div>
      <span data-slot="project-status" className="hidden shrink-0 items-center gap-1 text-xs md:inline-flex" style={{ color }}>
        <CircleIcon className="size-2.5 fill-current" />
        {projectStatusLabel(project.status)}
      </span>
      {project.companyName ? <span className="hidden w-36 truncate text-xs text-muted-foreground md:inline">{project.companyName}</span> : null}
      <Badge variant="muted" className="tabular-nums">{`${project.tasks} задач`}</Badge>
      <Button variant="ghost" size="icon" className="size-7" aria-label="Редактировать" onClick={() => onEdit(project.id)}>
        <PencilIcon className="size-3.5" />
      </Button>
    </div>
  );
});
