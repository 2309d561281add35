import { useEffect, useRef, useState } from 'react';
import { listWorkspaces, switchWorkspace, type WorkspaceEntry } from '../../session/account';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, toast, Tooltip } from '../../ui';
import { useSessionUser } from '../useSession';

/** The name of the open workspace: the session's, else the list's entry for this user, else a plain word. */
export function currentWorkspaceName(
  user: { id?: string; organizationName?: string } | null,
  entries: readonly WorkspaceEntry[],
): string {
  if (user?.organizationName) return user.organizationName;
  const entry = entries.find((candidate) => candidate.userId === user?.id);
  return entry?.organizationName || 'Пространство';
}

/** The foot of the sidebar: the open workspace, and a list to switch when the account has several. */
export function WorkspaceSwitcher() {
  const user = useSessionUser();
  const [entries, setEntries] = useState<WorkspaceEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const workspaceId = user?.organizationId ?? null;

  useEffect(() => {
    let live = true;
    listWorkspaces().then(
      (list) => {
        if (live) setEntries(list);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [workspaceId]);

  const name = currentWorkspaceName(user, entries);

  if (entries.length < 2) {
    return (
      <Tooltip content={name}>
        <div data-slot="workspace-name" className="truncate text-sm font-medium">
          {name}
        </div>
      </Tooltip>
    );
  }

  const choose = async (userId: string) => {
    if (userId === user?.id || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await switchWorkspace(userId);
      const chosen = entries.find((entry) => entry.userId === userId);
      toast.success(`Пространство: ${chosen?.organizationName ?? ''}`);
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : 'Не удалось переключить');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <Select value={user?.id ?? ''} onValueChange={(value) => void choose(value)} disabled={busy}>
      <SelectTrigger size="sm" aria-label="Пространство" data-slot="workspace-switcher">
        <SelectValue placeholder={name} />
      </SelectTrigger>
      <SelectContent>
        {entries.map((entry) => (
          <SelectItem key={entry.userId} value={entry.userId}>
            {entry.organizationName}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
