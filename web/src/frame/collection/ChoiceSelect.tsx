import { useState } from 'react';
import { NONE } from '../../lib/none';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, cx, type SelectTriggerSize } from '../../ui';

/** One entry of a value set: the stored code and its label. */
export interface Choice {
  value: string;
  label: string;
}

/** A value set of the records (`lib/labels`: a code and its label) as the entries of a ChoiceSelect. */
export function choicesOf(set: readonly { code: string; label: string }[]): Choice[] {
  return set.map(({ code, label }) => ({ value: code, label }));
}

export interface ChoiceSelectProps {
  /** The stored value; null (or '') for none. */
  value: string | null;
  onChange: (value: string | null) => void;
  choices: readonly Choice[];
  /**
   * The label of the entry that stands for no value ("Без проекта", "—"); it is chosen while the
   * value is null and gives null. Without it a null value shows the placeholder.
   */
  noneLabel?: string;
  placeholder?: string;
  id?: string;
  'aria-label'?: string;
  size?: SelectTriggerSize;
  disabled?: boolean;
  className?: string;
}

/**
 * A drop-down list over a value set. A stored value the set does not know (a code from a newer
 * client) is offered as itself, so the list shows what is stored instead of an empty choice.
 *
 * A closed Radix select still mounts every entry (for the chosen one's text and for typing on the
 * trigger), and lists draw one of these per row, filter bars several with their first rows. So
 * the entries are mounted once the trigger is pointed at, focused or pressed, before anything can
 * open the list or type on it; until then the trigger shows the chosen entry's label itself.
 */
export function ChoiceSelect({ value, onChange, choices, noneLabel, placeholder, id, size, disabled, className, ...rest }: ChoiceSelectProps) {
  const [armed, setArmed] = useState(false);
  const arm = () => setArmed(true);
  const empty = value === null || value === '';
  const current = empty ? (noneLabel !== undefined ? NONE : '') : value;
  const chosen = empty ? undefined : choices.find((choice) => choice.value === value);
  const unknown = !empty && chosen === undefined;
  const shown = empty ? noneLabel : (chosen?.label ?? value);
  return (
    <Select value={current} onValueChange={(next) => onChange(next === NONE ? null : next)} disabled={disabled}>
      <SelectTrigger
        id={id}
        size={size}
        aria-label={rest['aria-label']}
        className={cx(className)}
        onPointerEnter={arm}
        onPointerDown={arm}
        onFocus={arm}
        onKeyDown={arm}
      >
        <SelectValue placeholder={placeholder}>{shown}</SelectValue>
      </SelectTrigger>
      <SelectContent>
        {armed ? (
          <>
            {noneLabel !== undefined ? <SelectItem value={NONE}>{noneLabel}</SelectItem> : null}
            {unknown ? <SelectItem value={value}>{value}</SelectItem> : null}
            {choices.map((choice) => (
              <SelectItem key={choice.value} value={choice.value}>
                {choice.label}
              </SelectItem>
            ))}
          </>
        ) : null}
      </SelectContent>
    </Select>
  );
}
