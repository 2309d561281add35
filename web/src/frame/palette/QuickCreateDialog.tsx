import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useDatabase } from '../../store/databaseContext';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input, toast } from '../../ui';
import { useSessionUser } from '../useSession';
import type { Navigate, SectionKey } from '../navigation';
import type { SectionQuickCreate } from '../section';
import { SECTION_BY_KEY } from '../sections';
import { runQuickCreate } from './quickCreate.logic';

export interface QuickCreateDialogProps {
  /** The section whose quick create is open, or null when closed. */
  mode: SectionKey | null;
  onClose: () => void;
  onNavigate: Navigate;
}

const noPreparation = () => async () => undefined;

/** A one-field dialog that makes a record of the section named by `mode` (a task, a deal, a lead). */
export function QuickCreateDialog({ mode, onClose, onNavigate }: QuickCreateDialogProps) {
  const quickCreate = mode ? SECTION_BY_KEY[mode].quickCreate ?? null : null;
  return (
    <Dialog open={quickCreate !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="sm" aria-describedby={undefined} data-slot="quick-create">
        {mode && quickCreate ? <QuickCreateForm key={mode} section={mode} quickCreate={quickCreate} onClose={onClose} onNavigate={onNavigate} /> : null}
      </DialogContent>
    </Dialog>
  );
}

interface QuickCreateFormProps {
  section: SectionKey;
  quickCreate: SectionQuickCreate;
  onClose: () => void;
  onNavigate: Navigate;
}

function QuickCreateForm({ section, quickCreate, onClose, onNavigate }: QuickCreateFormProps) {
  const database = useDatabase();
  const user = useSessionUser();
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  // Each section keeps its own hook for the dialog's life; `key` on the form keeps the hook order.
  const prepare = (quickCreate.usePrepared ?? noPreparation)();
  const { form } = quickCreate;

  useEffect(() => {
    setFirst('');
    setSecond('');
  }, [section]);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (first.trim() === '' || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const outcome = await runQuickCreate(database, quickCreate, {
        first,
        second,
        user,
        prepared: await prepare(),
        id: crypto.randomUUID(),
        now: new Date().toISOString(),
      });
      if (outcome.kind === 'created') {
        toast.success(`${form.title} — создано`);
        onNavigate(section);
        onClose();
      } else if (outcome.kind === 'refused') {
        toast.error(outcome.message);
      } else {
        console.error('quick-create:', outcome.error);
        toast.error('Не удалось создать');
      }
    } catch (error) {
      console.error('quick-create:', error);
      toast.error('Не удалось создать');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <form noValidate className="flex flex-col gap-4" onSubmit={(event) => void submit(event)}>
      <DialogHeader>
        <DialogTitle>{form.title}</DialogTitle>
      </DialogHeader>
      <Input autoFocus value={first} placeholder={form.placeholder} aria-label={form.placeholder} onChange={(event) => setFirst(event.target.value)} />
      {form.second ? (
        <Input
          value={second}
          type={form.second.type}
          inputMode={form.second.inputMode}
          placeholder={form.second.placeholder}
          aria-label={form.second.placeholder}
          onChange={(event) => setSecond(event.target.value)}
        />
      ) : null}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Отмена
        </Button>
        <Button type="submit" disabled={first.trim() === '' || busy}>
          Создать
        </Button>
      </DialogFooter>
    </form>
  );
}
