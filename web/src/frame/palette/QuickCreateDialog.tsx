import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useDatabase } from '../../store/databaseContext';
import { useQuery } from '../../store/useQuery';
import { Button, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input, toast } from '../../ui';
import { useSessionUser } from '../useSession';
import type { QuickCreateMode } from '../layout/keyboard';
import type { Navigate } from '../navigation';
import {
  DEFAULT_PIPELINE_SQL,
  FIRST_STAGE_SQL,
  NoDefaultPipelineError,
  QUICK_CREATE_FORMS,
  quickCreate,
} from './quickCreate.logic';

export interface QuickCreateDialogProps {
  mode: QuickCreateMode | null;
  onClose: () => void;
  onNavigate: Navigate;
}

/** A one-field dialog that makes a task, a deal or a lead. */
export function QuickCreateDialog({ mode, onClose, onNavigate }: QuickCreateDialogProps) {
  const database = useDatabase();
  const user = useSessionUser();
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  // Kept ready so that a deal is made without waiting.
  const pipeline = useQuery<{ id: string; organizationId: string | null }>(DEFAULT_PIPELINE_SQL).data[0] ?? null;
  const stage = useQuery<{ id: string }>(FIRST_STAGE_SQL, [pipeline?.id ?? null]).data[0] ?? null;

  useEffect(() => {
    if (mode) {
      setFirst('');
      setSecond('');
    }
  }, [mode]);

  const form = mode ? QUICK_CREATE_FORMS[mode] : null;

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!mode || !form || first.trim() === '' || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await quickCreate(database, {
        mode,
        first,
        second,
        deal: { pipeline, stageId: stage?.id ?? null, ownerId: user?.id || null },
        id: crypto.randomUUID(),
        now: new Date().toISOString(),
      });
      toast.success(`${form.title} — создано`);
      onNavigate(form.section);
      onClose();
    } catch (error) {
      if (error instanceof NoDefaultPipelineError) {
        toast.error(error.message);
      } else {
        console.error('quick-create:', error);
        toast.error('Не удалось создать');
      }
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <Dialog open={mode !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="sm" aria-describedby={undefined} data-slot="quick-create">
        {form ? (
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
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
