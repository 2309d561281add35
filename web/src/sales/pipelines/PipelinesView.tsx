import { Columns3Icon, GitBranchIcon, PencilIcon, PlusIcon, StarIcon, Trash2Icon } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { ConfirmDeleteDialog, EmptyState, PlaceholderBars, withToast } from '../../frame/shared';
import type { SectionViewProps } from '../../frame/navigation';
import { useSessionUser } from '../../frame/useSession';
import { hasManagingRights } from '../../lib/roles';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, Input, cx } from '../../ui';
import { pipelineCountsLine, pipelineDeleteGuard, sortPipelines, type PipelineRow } from './pipelines.logic';
import { createPipeline, deletePipeline, makeDefaultPipeline, renamePipeline, usePipelines } from './pipelines.queries';
import { StageColumnsDialog } from './StageColumnsDialog';

/** The workspace's pipelines: create, rename, delete, choose the default, open the stages. */
export function PipelinesView(_props: SectionViewProps) {
  const db = useDatabase();
  const user = useSessionUser();
  const managing = hasManagingRights(user?.role);
  const { data, isLoading } = usePipelines();
  const pipelines = useMemo(() => sortPipelines(data), [data]);
  const [creating, setCreating] = useState(false);
  const [stagesOf, setStagesOf] = useState<PipelineRow | null>(null);

  return (
    <div data-slot="pipelines-view" className="flex max-w-4xl flex-col gap-4">
      <div className="flex items-center gap-3">
        <p className="flex-1 text-sm text-muted-foreground">Сделка живёт в одной воронке; стадии задают колонки доски и вес прогноза.</p>
        {managing ? (
          // The new pipeline's order and default mark come from the list: wait for it.
          <Button onClick={() => setCreating(true)} disabled={creating || isLoading}>
            <PlusIcon />
            Воронка
          </Button>
        ) : null}
      </div>
      {managing && creating ? <CreateRow count={pipelines.length} onDone={() => setCreating(false)} /> : null}
      {isLoading ? (
        <PlaceholderBars count={2} barClassName="h-16" />
      ) : pipelines.length === 0 ? (
        <EmptyState icon={GitBranchIcon} title="Воронок пока нет" hint="Создайте воронку и опишите её стадии." />
      ) : (
        <ul className="flex flex-col gap-2">
          {pipelines.map((pipeline) => (
            <PipelineLine
              key={pipeline.id}
              pipeline={pipeline}
              pipelineCount={pipelines.length}
              managing={managing}
              onStages={() => setStagesOf(pipeline)}
              onMakeDefault={() => void withToast(makeDefaultPipeline(db, pipeline.id), 'Воронка по умолчанию обновлена')}
              onDelete={() => void withToast(deletePipeline(db, pipeline.id), 'Воронка удалена')}
            />
          ))}
        </ul>
      )}
      <StageColumnsDialog
        open={stagesOf !== null}
        onClose={() => setStagesOf(null)}
        pipeline={stagesOf ? { id: stagesOf.id, organizationId: stagesOf.organizationId } : null}
      />
    </div>
  );
}

function CreateRow({ count, onDone }: { count: number; onDone(): void }) {
  const db = useDatabase();
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === '' || saving) return;
    setSaving(true);
    const created = await withToast(createPipeline(db, trimmed, count), 'Воронка создана');
    setSaving(false);
    if (created !== undefined) {
      setName('');
      onDone();
    }
  };

  return (
    <form
      data-slot="pipeline-create"
      className="flex items-center gap-2 rounded-lg border p-3"
      onSubmit={(event) => {
        event.preventDefault();
        void create();
      }}
    >
      <Input autoFocus aria-label="Название воронки" placeholder="Название воронки" value={name} onChange={(event) => setName(event.target.value)} className="flex-1" />
      <Button type="submit" disabled={saving}>
        Создать
      </Button>
      <Button variant="outline" onClick={onDone}>
        Отмена
      </Button>
    </form>
  );
}

interface PipelineLineProps {
  pipeline: PipelineRow;
  pipelineCount: number;
  managing: boolean;
  onStages(): void;
  onMakeDefault(): void;
  onDelete(): void;
}

function PipelineLine({ pipeline, pipelineCount, managing, onStages, onMakeDefault, onDelete }: PipelineLineProps) {
  const isDefault = pipeline.isDefault === 1;
  const [renaming, setRenaming] = useState(false);
  const guard = pipelineDeleteGuard(pipeline, pipelineCount);

  return (
    <li data-slot="pipeline-row" data-pipeline-id={pipeline.id} className="flex items-center gap-3 rounded-lg border bg-card px-4 py-3">
      <GitBranchIcon className="size-5 shrink-0 text-muted-foreground" />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex min-w-0 items-center gap-2">
          {renaming ? (
            <RenameBox pipeline={pipeline} onClose={() => setRenaming(false)} />
          ) : (
            <span data-slot="pipeline-name" className="truncate font-medium">
              {pipeline.name}
            </span>
          )}
          {isDefault ? <Badge variant="info">по умолчанию</Badge> : null}
        </div>
        <span className="text-sm text-muted-foreground">{pipelineCountsLine(pipeline)}</span>
      </div>
      {managing ? (
        <>
          <Button
            variant="ghost"
            size="icon"
            aria-label="Сделать воронкой по умолчанию"
            title="Сделать воронкой по умолчанию"
            disabled={isDefault}
            onClick={onMakeDefault}
            className={cx(isDefault && 'text-amber-500 disabled:opacity-100')}
          >
            <StarIcon className={cx(isDefault && 'fill-current')} />
          </Button>
          <Button variant="ghost" size="icon" aria-label="Переименовать" title="Переименовать" onClick={() => setRenaming(true)}>
            <PencilIcon />
          </Button>
          {/* A disabled button hears no pointer: the wrapper carries the reason as its title. */}
          <span title={guard.title}>
            <ConfirmDeleteDialog title="Удалить воронку?" description="Вместе с ней удалятся её стадии. Действие необратимо." onConfirm={onDelete}>
              <Button variant="ghost" size="icon" aria-label="Удалить" title={guard.title} disabled={guard.disabled} className="text-muted-foreground hover:text-destructive">
                <Trash2Icon />
              </Button>
            </ConfirmDeleteDialog>
          </span>
        </>
      ) : null}
      <Button variant="outline" size="sm" onClick={onStages}>
        <Columns3Icon />
        Стадии
      </Button>
    </li>
  );
}

function RenameBox({ pipeline, onClose }: { pipeline: PipelineRow; onClose(): void }) {
  const db = useDatabase();
  const [name, setName] = useState(pipeline.name ?? '');
  // Enter saves and the box then loses focus, and Escape removes the box: either way the blur
  // that may follow must not save (again).
  const finished = useRef(false);

  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === '' || finished.current) return;
    finished.current = true;
    await withToast(renamePipeline(db, pipeline.id, trimmed), 'Переименовано');
    // The box closes after a failed save too; the toast has said what happened.
    onClose();
  };

  return (
    <Input
      autoFocus
      aria-label="Название воронки"
      value={name}
      onChange={(event) => setName(event.target.value)}
      onBlur={() => void save()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          void save();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          finished.current = true;
          onClose();
        }
      }}
      className="h-8 max-w-sm"
    />
  );
}
