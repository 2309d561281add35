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
  type DealDefaults,
  QUICK_CREATE_FORMS,
  quickCreate,
} from './quickCreate.logic';

type Pipeline = { id: string; organizationId: string | null };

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
  const pipelineQuery = useQuery<Pipeline>(DEFAULT_PIPELINE_SQL);
  const pipeline = pipelineQuery.data[0] ?? null;
  const stageQuery = useQuery<{ id: string }>(FIRST_STAGE_SQL, [pipeline?.id ?? null]);

  // A deal submitted before the two queries have answered reads the same rows at once, rather
  // than being refused for want of a pipeline that is there.
  const dealDefaults = async (): Promise<DealDefaults> => {
    const ownerId = user?.id || null;
    if (!pipelineQuery.isLoading && !stageQuery.isLoading) return { pipeline, stageId: stageQuery.data[0]?.id ?? null, ownerId };
    const found = await database.getOptional<Pipeline>(DEFAULT_PIPELINE_SQL);
    const stage = found ? await database.getOptional<{ id: string }>(FIRST_STAGE_SQL, [found.id]) : null;
    return { pipeline: found, stageId: stage?.id ?? null, ownerId };
  };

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
        deal: mode === 'deal' ? await dealDefaults() : { pipeline: null, stageId: null, ownerId: null },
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
