import { ChevronDownIcon, ChevronRightIcon, ClipboardListIcon, PlusIcon, SendIcon, Trash2Icon } from 'lucide-react';
import { useId, useRef, useState, type ReactNode } from 'react';
import { ChoiceSelect, choicesOf, useFillHeight, useWindowedList } from '../../frame/collection';
import { ConfirmDeleteDialog, EmptyState, Field, PlaceholderBars, submitOnEnter, withToast } from '../../frame/shared';
import { useSessionUser } from '../../frame/useSession';
import { TASK_PRIORITIES } from '../../lib/labels';
import { useDatabase } from '../../store/databaseContext';
import {
  Badge,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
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
import { applyDescription, canEditTemplates, hoursFromText, itemLabel, type TemplateRow } from './templates.logic';
import {
  applyTemplate,
  deleteTemplate,
  deleteTemplateItem,
  insertTemplate,
  insertTemplateItem,
  useApplyProjects,
  TEMPLATES_SQL,
  TEMPLATE_COUNT_SQL,
  useTemplateItems,
  useTemplateTotal,
} from './templates.queries';

const PRIORITY_CHOICES = choicesOf(TASK_PRIORITIES);

/** The task templates section: typical task lists that expand into a project in one action. */
export function TemplatesView() {
  const db = useDatabase();
  const user = useSessionUser();
  const editor = canEditTemplates(user?.role);
  const { data: totals, isLoading } = useTemplateTotal();
  const total = totals[0]?.n ?? 0;
  const head = useRef<HTMLDivElement>(null);
  const bodyBox = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const bodyHeight = useFillHeight(bodyBox, head);
  const list = useWindowedList<TemplateRow>({
    sql: TEMPLATES_SQL,
    countSql: TEMPLATE_COUNT_SQL,
    estimate: CARD_ESTIMATE,
    scroller,
    page: 50,
    ...(bodyHeight > 0 ? { initialHeight: bodyHeight } : {}),
  });
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  // Any number of templates may be open at once; forgotten when the section is left.
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const done = await withToast(insertTemplate(db, trimmed).then(() => true), 'Шаблон создан');
    if (done) {
      setName('');
      setCreating(false);
    }
  };

  const toggle = (id: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const cards = [];
  for (let index = list.start; index < list.end; index += 1) {
    const template = list.rowAt(index);
    cards.push(
      <div key={index} ref={list.measure(String(index))} className="pb-2">
        {template ? (
          <TemplateCard key={template.id} template={template} editor={editor} expanded={expanded.has(template.id)} onToggle={() => toggle(template.id)} />
        ) : (
          <div className="h-12 rounded-lg border" />
        )}
      </div>,
    );
  }

  let body: ReactNode = null;
  if (isLoading) body = <PlaceholderBars count={2} barClassName="h-14" />;
  else if (total === 0)
    body = <EmptyState icon={ClipboardListIcon} title="Шаблонов пока нет" hint="Соберите типовой список задач — и разворачивайте его в каждый новый проект." />;
  // The list's box is drawn in every state, so its scroller exists when the rows arrive.
  const fills = !isLoading && total > 0;

  return (
    <div data-slot="templates-view" className="mx-auto flex w-full max-w-3xl flex-col gap-4">
      <div ref={head} className="flex flex-col gap-4">
        <div className="flex items-center gap-3">
          <p className="flex-1 text-sm text-muted-foreground">Набор типовых задач, который разворачивается в проект одним действием.</p>
          {editor && !creating ? (
            <Button onClick={() => setCreating(true)}>
              <PlusIcon />
              Шаблон
            </Button>
          ) : null}
        </div>
        {editor && creating ? (
          <div data-slot="template-create" className="flex items-center gap-2 rounded-lg border p-3">
            <Input
              autoFocus
              placeholder="Название шаблона, напр. «Запуск сайта»"
              aria-label="Название шаблона"
              value={name}
              onChange={(event) => setName(event.target.value)}
              onKeyDown={submitOnEnter(() => void create())}
            />
            <Button onClick={() => void create()}>Создать</Button>
            <Button variant="outline" onClick={() => setCreating(false)}>
              Отмена
            </Button>
          </div>
        ) : null}
      </div>
      {body}
      <div ref={bodyBox} style={fills && bodyHeight > 0 ? { height: bodyHeight } : undefined} className="flex min-h-0 flex-col">
        <div ref={scroller} data-slot="template-list" className="min-h-0 flex-1 overflow-y-auto">
          <div style={{ height: list.before }} />
          {cards}
          <div style={{ height: list.after }} />
        </div>
      </div>
    </div>
  );
}

const CARD_ESTIMATE = 56;

interface TemplateCardProps {
  template: TemplateRow;
  editor: boolean;
  expanded: boolean;
  onToggle: () => void;
}

function TemplateCard({ template, editor, expanded, onToggle }: TemplateCardProps) {
  const db = useDatabase();
  const [applyOpen, setApplyOpen] = useState(false);
  // Kept while the card exists, so the dialog opens again on the project chosen last.
  const [projectId, setProjectId] = useState('');
  const Chevron = expanded ? ChevronDownIcon : ChevronRightIcon;
  const empty = template.itemCount === 0;

  return (
    <section data-slot="template-card" data-template-id={template.id} className="rounded-lg border bg-card text-card-foreground shadow-card">
      <div className="flex items-center gap-2 px-3 py-2">
        <button type="button" aria-expanded={expanded} onClick={onToggle} className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm outline-none focus-visible:underline">
          <Chevron className="size-4 shrink-0 text-muted-foreground" />
          <span data-slot="template-name" className="truncate font-medium">
            {template.name}
          </span>
          <Badge variant="muted" className="tabular-nums">
            {template.itemCount}
          </Badge>
        </button>
        <Button variant="outline" size="sm" disabled={empty} title={empty ? 'Сначала добавьте пункты' : 'Применить к проекту'} onClick={() => setApplyOpen(true)}>
          <SendIcon />
          Применить
        </Button>
        {editor ? (
          <ConfirmDeleteDialog
            title="Удалить шаблон?"
            description="Пункты шаблона удалятся вместе с ним. Уже созданные задачи не тронутся."
            onConfirm={() => withToast(deleteTemplate(db, template.id), 'Шаблон удалён')}
          >
            <Button variant="ghost" size="icon" className="size-8" aria-label="Удалить шаблон">
              <Trash2Icon className="size-4" />
            </Button>
          </ConfirmDeleteDialog>
        ) : null}
      </div>
      {expanded ? <TemplateItems templateId={template.id} editor={editor} /> : null}
      <ApplyDialog template={template} open={applyOpen} onOpenChange={setApplyOpen} projectId={projectId} onProjectChange={setProjectId} />
    </section>
  );
}

function TemplateItems({ templateId, editor }: { templateId: string; editor: boolean }) {
  const db = useDatabase();
  const { data: items, isLoading } = useTemplateItems(templateId);
  const [title, setTitle] = useState('');
  const [priority, setPriority] = useState('MEDIUM');
  const [hours, setHours] = useState('');

  const add = async () => {
    const trimmed = title.trim();
    if (trimmed === '') return;
    const done = await withToast(insertTemplateItem(db, templateId, { title: trimmed, priority, estimateHours: hoursFromText(hours) }).then(() => true));
    if (done) {
      setTitle('');
      setHours('');
    }
  };

  return (
    <div data-slot="template-items" className="flex flex-col gap-2 border-t px-3 py-3 text-sm">
      {isLoading ? null : items.length === 0 ? (
        <p className="text-muted-foreground">Пунктов пока нет.</p>
      ) : (
        <ul className="flex flex-col">
          {items.map((item) => (
            <li key={item.id} data-slot="template-item" className="flex items-center gap-2 border-b py-1.5 last:border-b-0">
              <span className="min-w-0 flex-1 truncate">{item.title}</span>
              <span data-slot="template-item-label" className="shrink-0 text-xs text-muted-foreground">
                {itemLabel(item)}
              </span>
              {editor ? (
                // Removed at once: an item is quick to add back.
                <Button variant="ghost" size="icon" className="size-7" aria-label="Удалить пункт" onClick={() => void deleteTemplateItem(db, item.id).catch((error: unknown) => console.error(error))}>
                  <Trash2Icon className="size-3.5" />
                </Button>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {editor ? (
        <div data-slot="template-item-add" className="flex items-center gap-2">
          <Input
            className="h-8 flex-1"
            placeholder="Новый пункт"
            aria-label="Новый пункт"
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            onKeyDown={submitOnEnter(() => void add())}
          />
          <div className="w-32 shrink-0">
            <ChoiceSelect size="sm" aria-label="Приоритет" value={priority} onChange={(value) => value && setPriority(value)} choices={PRIORITY_CHOICES} />
          </div>
          {/* A text field: the engine's number field drops "1,5" (the decimal comma) as if nothing were typed. */}
          <Input className="h-8 w-20" inputMode="decimal" placeholder="ч" aria-label="Часы" value={hours} onChange={(event) => setHours(event.target.value)} />
          <Button size="icon" className="size-8" aria-label="Добавить пункт" disabled={title.trim() === ''} onClick={() => void add()}>
            <PlusIcon />
          </Button>
        </div>
      ) : null}
    </div>
  );
}

interface ApplyDialogProps {
  template: TemplateRow;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectId: string;
  onProjectChange: (id: string) => void;
}

function ApplyDialog({ template, open, onOpenChange, projectId, onProjectChange }: ApplyDialogProps) {
  const db = useDatabase();
  const { data: projects } = useApplyProjects();
  const [busy, setBusy] = useState(false);
  const ids = useId();

  const apply = async () => {
    if (projectId === '' || template.itemCount === 0 || busy) return;
    setBusy(true);
    const count = await withToast(applyTemplate(db, template.id, projectId));
    setBusy(false);
    if (count === undefined) return;
    toast.success(`Создано задач: ${count}`);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="sm">
        <DialogHeader>
          <DialogTitle>Применить шаблон</DialogTitle>
          <DialogDescription>{applyDescription(template.name, template.itemCount)}</DialogDescription>
        </DialogHeader>
        <Field label="Проект" htmlFor={`${ids}-project`}>
          <Select value={projectId} onValueChange={onProjectChange}>
            <SelectTrigger id={`${ids}-project`}>
              <SelectValue placeholder="Выберите проект" />
            </SelectTrigger>
            <SelectContent>
              {projects.map((project) => (
                <SelectItem key={project.id} value={project.id}>
                  {project.name ?? ''}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </Field>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Отмена
          </Button>
          <Button disabled={projectId === '' || busy} onClick={() => void apply()}>
            Применить
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
