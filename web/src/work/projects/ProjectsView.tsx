import { FolderOpenIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { LayoutSwitch, allSelected, bulkDelete as deleteRows, useFillHeight, useLayoutPref, useSelection, type CollectionLayout } from '../../frame/collection';
import { EmptyState, PlaceholderBars, SearchBox, submitOnEnter, withToast } from '../../frame/shared';
import type { OpenTarget, SectionViewProps } from '../../frame/navigation';
import { useNow } from '../../lib/useNow';
import { useDatabase } from '../../store/databaseContext';
import { Button, Input, toast } from '../../ui';
import { ProjectBoard } from './ProjectBoard';
import { ProjectEditor } from './ProjectEditor';
import { ProjectList } from './ProjectList';
import { LAYOUT_KEY, PROJECT_BATCH, projectStatusLabel, statusChanges, type ProjectStatus } from './projects.logic';
import { insertProject, readProjectIds, readProjectStatus, updateProjectStatus, useProjectIdsWhen, useProjectTotal, useSearchedCount } from './projects.queries';

/** The projects section: every project as a list or as a board of status columns. */
export function ProjectsView({ onNavigate, openTarget }: Partial<SectionViewProps>) {
  const db = useDatabase();
  const { total, isLoading } = useProjectTotal();
  const [newName, setNewName] = useState('');
  const [creating, setCreating] = useState(false);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const selection = useSelection();
  const [storedLayout, chooseLayout] = useLayoutPref(LAYOUT_KEY);
  // The list an open target asks for holds for this visit only; the stored choice stays.
  const [visitLayout, setVisitLayout] = useState<CollectionLayout | null>(null);
  const layout = visitLayout ?? storedLayout;
  const [reveal, setReveal] = useState<OpenTarget | null>(null);
  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);
  // The overdue marks compare against today's date; a minute's step is fine enough.
  const now = useNow(60_000);

  // The number of projects the search leaves, and whether every one of them is selected: the
  // ids are only worth reading when the selection is at least as large as that list.
  const { count: shown, isLoading: countLoading } = useSearchedCount(search);
  const needIds = shown > 0 && selection.selected.size >= shown;
  const searchedIds = useProjectIdsWhen(search, needIds);
  const everything = needIds && searchedIds.length === shown && allSelected(searchedIds, selection.selected);

  // Navigation to a project: the list for this visit (the stored layout is left alone) with that
  // project expanded. The search stays as it is.
  useEffect(() => {
    if (!openTarget?.id) return;
    setVisitLayout('list');
    setExpandedId(openTarget.id);
    setReveal({ id: openTarget.id, n: openTarget.n });
    // A new request is a new id or counter; the object itself may be rebuilt on every render.
  }, [openTarget?.id, openTarget?.n]);

  const switchLayout = (next: CollectionLayout) => {
    setVisitLayout(null);
    chooseLayout(next);
  };

  const create = async () => {
    const name = newName.trim();
    if (name === '' || creating) return;
    setCreating(true);
    try {
      await insertProject(db, name);
      toast.success('Проект создан');
      setNewName('');
    } catch (error) {
      console.error('create project:', error);
      toast.error('Не удалось создать проект');
    } finally {
      setCreating(false);
    }
  };

  const changeStatus = useCallback(
    (project: { id: string; status: string | null }, status: string) => {
      if (!statusChanges(project.status, status)) return;
      void withToast(updateProjectStatus(db, project.id, status), `→ ${projectStatusLabel(status)}`);
    },
    [db],
  );

  const onDrop = useCallback(
    (id: string, code: ProjectStatus) => {
      // The project as stored now, whether or not the search shows it.
      void readProjectStatus(db, id).then(
        (project) => project && changeStatus({ id, status: project.status }, code),
        (error: unknown) => console.error('drop:', error),
      );
    },
    [db, changeStatus],
  );

  const toggleAll = async () => {
    if (everything) {
      selection.clear();
      return;
    }
    try {
      selection.toggleAll(await readProjectIds(db, search));
    } catch (error) {
      console.error('select all:', error);
    }
  };

  const toggleExpanded = useCallback((id: string) => setExpandedId((current) => (current === id ? null : id)), []);

  const bulkDelete = async () => {
    const ids = selection.ids();
    if (expandedId !== null && selection.selected.has(expandedId)) setExpandedId(null);
    // Only the project rows: their tasks are removed by the server and arrive through sync.
    await withToast(deleteRows(db, 'Project', ids, PROJECT_BATCH), `Удалено проектов: ${ids.length}`);
    selection.clear();
  };

  const hasProjects = !isLoading && total > 0;
  let body: ReactNode;
  if (isLoading || countLoading) body = <PlaceholderBars count={3} />;
  else if (total === 0) body = <EmptyState icon={FolderOpenIcon} title="Проектов пока нет" hint="Создайте первый проект в поле выше." />;
  else if (shown === 0) body = <EmptyState icon={FolderOpenIcon} title="Ничего не найдено" />;
  else if (layout === 'board')
    body = (
      <ProjectBoard
        search={search}
        onDrop={onDrop}
        onChangeStatus={changeStatus}
        onEdit={setEditingId}
        onNavigate={onNavigate}
        heightHint={bodyHeight}
      />
    );
  else
    body = (
      <ProjectList
        search={search}
        now={now}
        selection={selection.selected}
        everything={everything}
        expandedId={expandedId}
        reveal={reveal}
        onToggleExpanded={toggleExpanded}
        onToggleSelected={selection.toggle}
        onToggleAll={() => void toggleAll()}
        onClearSelection={selection.clear}
        onBulkDelete={() => void bulkDelete()}
        onEdit={setEditingId}
        onNavigate={onNavigate}
        heightHint={bodyHeight > 40 ? bodyHeight - 40 : 0}
      />
    );

  // The list and the board scroll inside a box that reaches the bottom of the window.
  const fills = !isLoading && !countLoading && shown > 0;
  return (
    <div data-slot="projects-view" className="flex flex-col gap-3">
      <div ref={head} className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <Input
            className="max-w-md"
            placeholder="Новый проект…"
            aria-label="Новый проект…"
            value={newName}
            onChange={(event) => setNewName(event.target.value)}
            onKeyDown={submitOnEnter(() => void create())}
          />
          <Button onClick={() => void create()} disabled={creating || newName.trim() === ''}>
            Создать
          </Button>
        </div>
        {hasProjects ? (
          <div data-slot="project-filters" className="flex flex-wrap items-center gap-2">
            <SearchBox value={search} onChange={setSearch} placeholder="Поиск проектов…" className="w-64" />
            <div className="ml-auto">
              <LayoutSwitch value={layout} onChange={switchLayout} />
            </div>
          </div>
        ) : null}
      </div>
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        {body}
      </div>
      {editingId !== null ? <ProjectEditor projectId={editingId} open onOpenChange={(open) => !open && setEditingId(null)} /> : null}
    </div>
  );
}
