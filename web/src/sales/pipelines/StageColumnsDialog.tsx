import { ArrowDownIcon, ArrowUpIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { Field, withToast } from '../../frame/shared';
import { useDatabase } from '../../store/databaseContext';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  toast,
} from '../../ui';
import { STAGE_TYPES, nextStageOrder, stageColor, stageDeleteGuard, stageRenameValue, swapStageOrder, type StageRow, type StageType } from './pipelines.logic';
import { StageDeleteRefused, addStage, applyStageOrder, deleteStage, renameStage, setStageColor, setStageType, useStages } from './pipelines.queries';

export interface StageColumnsDialogProps {
  open: boolean;
  onClose(): void;
  /** Without a pipeline the dialog lists nothing and offers no adding. */
  pipeline: { id: string; organizationId: string | null } | null;
}

/** The stages of one pipeline as the columns of the deal board: name, colour, order and type. */
export function StageColumnsDialog({ open, onClose, pipeline }: StageColumnsDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? undefined : onClose())}>
      <DialogContent
        size="lg"
        data-slot="stage-columns-dialog"
        className="max-h-[85vh]"
        // Escape in a stage's name box gives the stored name back; it does not close the dialog.
        onEscapeKeyDown={(event) => {
          if (event.target instanceof HTMLElement && event.target.closest('[data-stage-name]')) event.preventDefault();
        }}
      >
        <DialogHeader>
          <DialogTitle>Колонки доски сделок</DialogTitle>
          <DialogDescription>
            Стадии воронки. Меняйте название, цвет, порядок и тип. Колонку со сделками нельзя удалить — сначала перенесите сделки.
          </DialogDescription>
        </DialogHeader>
        {/* Mounted only while open, so a closed dialog watches nothing. */}
        {open ? <StageColumns pipeline={pipeline} /> : null}
      </DialogContent>
    </Dialog>
  );
}

function StageColumns({ pipeline }: { pipeline: StageColumnsDialogProps['pipeline'] }) {
  const db = useDatabase();
  const { data: stages } = useStages(pipeline?.id ?? '');
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const inputId = useId();

  const canAdd = pipeline !== null && !saving && name.trim() !== '';

  const add = async () => {
    if (!canAdd || !pipeline) return;
    setSaving(true);
    const created = await withToast(addStage(db, pipeline, name.trim(), nextStageOrder(stages)), 'Колонка добавлена');
    setSaving(false);
    if (created !== undefined) setName('');
  };

  const move = (index: number, direction: -1 | 1) => {
    const changes = swapStageOrder(stages, index, direction);
    // The order reports nothing on failure: the list simply stays as it was.
    if (changes) applyStageOrder(db, changes).catch((error: unknown) => console.error(error));
  };

  const remove = async (stage: StageRow) => {
    if (!pipeline) return;
    try {
      await deleteStage(db, stage.id, pipeline.id);
      toast.success('Колонка удалена');
    } catch (error) {
      if (error instanceof StageDeleteRefused) {
        toast.error(error.message);
        return;
      }
      await withToast(Promise.reject(error));
    }
  };

  return (
    <div className="flex min-h-0 flex-col gap-4">
      <form
        className="flex items-end gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void add();
        }}
      >
        <Field label="Новая колонка" htmlFor={inputId} className="flex-1">
          <Input id={inputId} placeholder="Например: Согласование" value={name} onChange={(event) => setName(event.target.value)} />
        </Field>
        <Button type="submit" disabled={!canAdd}>
          <PlusIcon />
          Добавить
        </Button>
      </form>
      <div className="flex min-h-0 flex-col gap-2">
        <div className="text-sm font-medium text-muted-foreground">Колонки ({stages.length})</div>
        <ul className="flex flex-col gap-2">
          {stages.map((stage, index) => (
            <StageLine
              key={stage.id}
              stage={stage}
              first={index === 0}
              last={index === stages.length - 1}
              stageCount={stages.length}
              onMove={(direction) => move(index, direction)}
              onDelete={() => void remove(stage)}
            />
          ))}
        </ul>
      </div>
    </div>
  );
}

interface StageLineProps {
  stage: StageRow;
  first: boolean;
  last: boolean;
  stageCount: number;
  onMove(direction: -1 | 1): void;
  onDelete(): void;
}

function StageLine({ stage, first, last, stageCount, onMove, onDelete }: StageLineProps) {
  const db = useDatabase();
  const [draft, setDraft] = useState(stage.name ?? '');
  const editing = useRef(false);
  const guard = stageDeleteGuard(stage.dealCount, stageCount);
  const typeLocked = stage.dealCount > 0;

  // A rename synced in from elsewhere shows at once, unless the user is typing in the box.
  useEffect(() => {
    if (!editing.current) setDraft(stage.name ?? '');
  }, [stage.name]);

  const commit = () => {
    editing.current = false;
    const name = stageRenameValue(draft, stage.name);
    if (name === null) {
      setDraft(stage.name ?? '');
      return;
    }
    // The box keeps the new name while it is written; a failure gives the stored one back.
    setDraft(name);
    renameStage(db, stage.id, name).catch((error: unknown) => {
      console.error(error);
      setDraft(stage.name ?? '');
    });
  };

  return (
    <li data-slot="stage-row" data-stage-id={stage.id} className="flex items-center gap-2">
      <input
        type="color"
        aria-label="Цвет колонки"
        title="Цвет"
        value={stageColor(stage.color)}
        onChange={(event) => {
          setStageColor(db, stage.id, event.target.value).catch((error: unknown) => console.error(error));
        }}
        className="h-8 w-9 shrink-0 cursor-pointer rounded border bg-transparent p-0.5"
      />
      <Input
        aria-label="Название колонки"
        data-stage-name=""
        value={draft}
        className="h-8 min-w-0 flex-1"
        onChange={(event) => {
          editing.current = true;
          setDraft(event.target.value);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === 'Escape') {
            // Escape gives the stored name back without closing the dialog.
            event.preventDefault();
            editing.current = false;
            setDraft(stage.name ?? '');
          }
        }}
      />
      <Select
        // An unknown stored type shows as itself, in the placeholder.
        value={STAGE_TYPES.some((type) => type.code === stage.type) ? (stage.type as string) : ''}
        disabled={typeLocked}
        onValueChange={(value) => void withToast(setStageType(db, stage.id, value as StageType), 'Тип обновлён')}
      >
        <SelectTrigger
          size="sm"
          aria-label="Тип колонки"
          title={typeLocked ? 'Нельзя менять тип: в колонке есть сделки' : undefined}
          className="w-32 shrink-0"
        >
          <SelectValue placeholder={stage.type ?? '—'} />
        </SelectTrigger>
        <SelectContent>
          {STAGE_TYPES.map((type) => (
            <SelectItem key={type.code} value={type.code}>
              {type.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <span data-slot="stage-deal-count" title="Сделок в колонке" className="w-8 shrink-0 text-right text-sm tabular-nums text-muted-foreground">
        {stage.dealCount}
      </span>
      <Button variant="ghost" size="icon" className="size-8" aria-label="Выше" title="Выше" disabled={first} onClick={() => onMove(-1)}>
        <ArrowUpIcon />
      </Button>
      <Button variant="ghost" size="icon" className="size-8" aria-label="Ниже" title="Ниже" disabled={last} onClick={() => onMove(1)}>
        <ArrowDownIcon />
      </Button>
      {/* A disabled button hears no pointer: the wrapper carries the reason as its title. */}
      <span title={guard.title} className="shrink-0">
        <Button
          variant="ghost"
          size="icon"
          className="size-8 text-muted-foreground hover:text-destructive"
          aria-label="Удалить колонку"
          title={guard.title}
          disabled={guard.disabled}
          onClick={onDelete}
        >
          <Trash2Icon />
        </Button>
      </span>
    </li>
  );
}
