import { cx } from '../ui';
import { memberLabel, type Member } from './tasks.logic';

export interface AssigneeChipsProps {
  members: readonly Member[];
  chosen: readonly string[];
  onToggle: (memberId: string) => void;
  disabled?: boolean;
}

/** A toggle chip per active member, lit while the member is chosen. */
export function AssigneeChips({ members, chosen, onToggle, disabled }: AssigneeChipsProps) {
  if (members.length === 0) return <p className="text-sm text-muted-foreground">Сотрудники появятся после синхронизации.</p>;
  return (
    <div className="flex flex-wrap gap-1.5">
      {members.map((member) => {
        const on = chosen.includes(member.id);
        return (
          <button
            key={member.id}
            type="button"
            aria-pressed={on}
            disabled={disabled}
            onClick={() => onToggle(member.id)}
            className={cx(
              'rounded-full border px-2.5 py-0.5 text-xs transition-colors',
              'outline-none focus-visible:ring-2 focus-visible:ring-ring/40 disabled:opacity-50',
              on ? 'border-primary bg-primary text-primary-foreground' : 'bg-transparent text-foreground hover:bg-accent',
            )}
          >
            {memberLabel(member)}
          </button>
        );
      })}
    </div>
  );
}
