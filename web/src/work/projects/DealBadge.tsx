import { HandshakeIcon } from 'lucide-react';
import type { Navigate } from '../../frame/navigation';
import { dealBadgeTitle } from './projects.logic';

export interface DealBadgeProps {
  dealId: string | null;
  dealTitle: string | null;
  onNavigate?: Navigate;
}

/** "Из сделки": drawn for a project that came from a deal, and opens that deal. */
export function DealBadge({ dealId, dealTitle, onNavigate }: DealBadgeProps) {
  if (!dealId || !onNavigate) return null;
  return (
    <button
      type="button"
      data-slot="deal-badge"
      title={dealBadgeTitle(dealTitle)}
      onClick={() => onNavigate('deals', dealId)}
      className="inline-flex shrink-0 items-center gap-1 rounded border border-primary/40 bg-primary/10 px-1.5 text-xs text-primary hover:bg-primary/20"
    >
      <HandshakeIcon className="size-3" />
      Из сделки
    </button>
  );
}
