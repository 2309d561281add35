import { CalendarClockIcon } from 'lucide-react';
import { useState, type MouseEvent, type SyntheticEvent } from 'react';
import { withToast } from '../frame/shared';
import { useDatabase } from '../store/databaseContext';
import { Button, Popover, PopoverContent, PopoverTrigger } from '../ui';
import { setTaskDeadline } from './tasks.queries';
import { DEADLINE_SHIFTS, shiftedDeadline } from './tasks.logic';

export interface DeadlineShiftMenuProps {
  taskId: string;
}

// The menu lives in a portal, but React still bubbles its events to the row or card it was opened
// from: they stop here, so a choice never also expands the row.
const stop = (event: SyntheticEvent) => event.stopPropagation();

const LABEL = 'Перенести срок';

/**
 * The calendar-and-clock button of a row or card: moves the deadline to today, tomorrow or a week on.
 * Every row and card has one, and few are ever opened: until its first use it is a plain button,
 * and the popover (with its trigger in the button's place) is mounted, open, when it is pressed.
 */
export function DeadlineShiftMenu({ taskId }: DeadlineShiftMenuProps) {
  const [used, setUsed] = useState(false);
  if (!used) {
    const open = (event: MouseEvent) => {
      event.stopPropagation();
      setUsed(true);
    };
    return (
      <Button variant="ghost" size="icon" className="size-7" aria-label={LABEL} title={LABEL} aria-haspopup="dialog" aria-expanded={false} data-state="closed" onClick={open} onKeyDown={stop}>
        <CalendarClockIcon className="size-3.5" />
      </Button>
    );
  }
  return <ShiftPopover taskId={taskId} />;
}

function ShiftPopover({ taskId }: DeadlineShiftMenuProps) {
  const db = useDatabase();
  const [open, setOpen] = useState(true);

  const shift = (days: number, label: string) => {
    setOpen(false);
    void withToast(setTaskDeadline(db, taskId, shiftedDeadline(days)), `Дедлайн: ${label.toLowerCase()}`);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="icon" className="size-7" aria-label={LABEL} title={LABEL} onClick={stop} onKeyDown={stop}>
          <CalendarClockIcon className="size-3.5" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="flex w-36 flex-col gap-0.5 p-1" onClick={stop} onKeyDown={stop} onPointerDown={stop}>
        {DEADLINE_SHIFTS.map((preset) => (
          <Button key={preset.days} variant="ghost" size="sm" className="justify-start" onClick={() => shift(preset.days, preset.label)}>
            {preset.label}
          </Button>
        ))}
      </PopoverContent>
    </Popover>
  );
}
