import { PencilIcon, PlusIcon, Trash2Icon, ZapIcon } from 'lucide-react';
import { useState } from 'react';
import { ConfirmDeleteDialog, EmptyState, PlaceholderBars, withToast } from '../../frame/shared';
import type { SectionViewProps } from '../../frame/navigation';
import { useDatabase } from '../../store/databaseContext';
import { Badge, Button, Switch, cx } from '../../ui';
import { isRuleActive, ruleSummary, type RuleListRow } from './automations.logic';
import { deleteRule, switchRule, useRules } from './automations.queries';
import { RuleEditor } from './RuleEditor';

/** The automation rules of the workspace: switched on and off, edited and deleted here, run by the server. */
export function AutomationsView(_props: SectionViewProps) {
  const { data: rules, isLoading } = useRules();
  // None: the editor is closed; `id` none: a new rule.
  const [editing, setEditing] = useState<{ id: string | null } | null>(null);

  return (
    <div data-slot="automations-view" className="flex max-w-4xl flex-col gap-4">
      <div className="flex items-center gap-3">
        <p className="flex-1 text-sm text-muted-foreground">
          Правила исполняются на сервере при событиях. Оффлайн можно редактировать — изменения применятся после синхронизации.
        </p>
        <Button onClick={() => setEditing({ id: null })}>
          <PlusIcon />
          Правило
        </Button>
      </div>
      {isLoading ? (
        <PlaceholderBars count={3} barClassName="h-16" />
      ) : rules.length === 0 ? (
        <EmptyState icon={ZapIcon} title="Автоматизаций пока нет" hint="Создайте правило: триггер по задаче/сделке → действие." />
      ) : (
        <ul className="flex flex-col gap-2">
          {rules.map((rule) => (
            <RuleLine key={rule.id} rule={rule} onEdit={() => setEditing({ id: rule.id })} />
          ))}
        </ul>
      )}
      <RuleEditor open={editing !== null} ruleId={editing?.id ?? null} onClose={() => setEditing(null)} />
    </div>
  );
}

function RuleLine({ rule, onEdit }: { rule: RuleListRow; onEdit(): void }) {
  const db = useDatabase();
  const active = isRuleActive(rule.isActive);
  const summary = ruleSummary(rule);
  const switchTitle = active ? 'Выключить' : 'Включить';

  return (
    <li data-slot="rule-row" data-rule-id={rule.id} className="flex items-center gap-3 rounded-lg border bg-card px-4 py-3">
      <Switch
        checked={active}
        title={switchTitle}
        aria-label={switchTitle}
        // The switch reports nothing on failure: it simply stays where it was.
        onCheckedChange={() => void switchRule(db, rule.id, rule.isActive).catch((error: unknown) => console.error(error))}
        className="data-[state=checked]:bg-emerald-500 data-[state=unchecked]:bg-muted-foreground/30"
      />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="flex min-w-0 items-center gap-2">
          <span data-slot="rule-name" className={cx('truncate font-medium', !active && 'text-muted-foreground')}>
            {rule.name}
          </span>
          {active ? null : <Badge variant="muted">выкл</Badge>}
        </div>
        <span data-slot="rule-summary" className="truncate text-sm text-muted-foreground">
          {summary.trigger}: <b className="font-semibold text-foreground">{summary.value}</b> → {summary.action}
        </span>
      </div>
      <Button variant="ghost" size="icon" aria-label="Редактировать" title="Редактировать" onClick={onEdit}>
        <PencilIcon />
      </Button>
      <ConfirmDeleteDialog title="Удалить правило?" description="Действие необратимо." onConfirm={() => withToast(deleteRule(db, rule.id), 'Правило удалено')}>
        <Button variant="ghost" size="icon" aria-label="Удалить" title="Удалить" className="text-muted-foreground hover:text-destructive">
          <Trash2Icon />
        </Button>
      </ConfirmDeleteDialog>
    </li>
  );
}
