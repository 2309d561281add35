import { LayoutGridIcon, ListIcon } from 'lucide-react';
import { useCallback, useState } from 'react';
import { readPref, writePref } from '../../lib/prefs';
import { Button } from '../../ui';

// The list/board switch of a section, remembered on the device under the section's own key.

export type CollectionLayout = 'list' | 'board';

/** The stored layout: exactly "board" or "list" counts, anything else is the fallback. */
export function layoutFromStored(value: string | null, fallback: CollectionLayout = 'list'): CollectionLayout {
  return value === 'board' || value === 'list' ? value : fallback;
}

/** The layout and its setter, which writes the preference at once. */
export function useLayoutPref(key: string, fallback: CollectionLayout = 'list'): [CollectionLayout, (next: CollectionLayout) => void] {
  const [layout, setLayout] = useState<CollectionLayout>(() => layoutFromStored(readPref(key), fallback));
  const choose = useCallback(
    (next: CollectionLayout) => {
      setLayout(next);
      writePref(key, next);
    },
    [key],
  );
  return [layout, choose];
}

const CHOICES = [
  { value: 'list', label: 'Список', Icon: ListIcon },
  { value: 'board', label: 'Доска', Icon: LayoutGridIcon },
] as const;

export interface LayoutSwitchProps {
  value: CollectionLayout;
  onChange: (next: CollectionLayout) => void;
}

/** Two icon buttons, "Список" and "Доска", the current one highlighted. */
export function LayoutSwitch({ value, onChange }: LayoutSwitchProps) {
  return (
    <div data-slot="layout-switch" className="flex shrink-0 rounded-md border p-0.5" role="group">
      {CHOICES.map(({ value: choice, label, Icon }) => (
        <Button
          key={choice}
          variant="ghost"
          // The secondary surface is almost the page's own colour in the light theme: the current
          // choice is told by the accent text and weight as well.
          className={value === choice ? 'bg-accent text-accent-foreground hover:bg-accent' : 'text-muted-foreground'}
          size="sm"
          title={label}
          aria-label={label}
          aria-pressed={value === choice}
          onClick={() => onChange(choice)}
        >
          <Icon />
        </Button>
      ))}
    </div>
  );
}
