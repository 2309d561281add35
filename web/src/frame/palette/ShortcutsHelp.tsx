import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../ui';
import { ShortcutsList } from './ShortcutsList';

export interface ShortcutsHelpProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** The "?" dialog. */
export function ShortcutsHelp({ open, onOpenChange }: ShortcutsHelpProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="lg">
        <DialogHeader>
          <DialogTitle>Горячие клавиши</DialogTitle>
          <DialogDescription className="sr-only">Список сочетаний клавиш приложения</DialogDescription>
        </DialogHeader>
        <ShortcutsList columns={2} />
      </DialogContent>
    </Dialog>
  );
}
