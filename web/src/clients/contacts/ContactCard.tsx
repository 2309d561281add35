import { InboxIcon } from 'lucide-react';
import type { Navigate } from '../../frame/navigation';
import { LEAD_STATUSES, labelOf } from '../../lib/labels';
import { Badge } from '../../ui';
import { RelatedDeals } from '../companies';
import { useContactLeads } from './contacts.queries';

export interface ContactCardProps {
  contactId: string;
  onNavigate: Navigate;
}

/** The expanded contact: the deals and the leads that point to it, side by side. */
export function ContactCard({ contactId, onNavigate }: ContactCardProps) {
  return (
    <div data-slot="contact-card" className="grid gap-6 rounded-md border bg-muted/30 p-4 md:grid-cols-2">
      <RelatedDeals contactId={contactId} onNavigate={onNavigate} />
      <RelatedLeads contactId={contactId} />
    </div>
  );
}

function RelatedLeads({ contactId }: { contactId: string }) {
  const { data: leads } = useContactLeads(contactId);
  return (
    <section data-slot="related-leads" className="flex min-w-0 flex-col gap-2">
      <h4 className="flex items-center gap-1.5 text-sm font-medium">
        <InboxIcon className="size-4 text-muted-foreground" />
        {`Лиды (${leads.length})`}
      </h4>
      {leads.length === 0 ? (
        <p className="text-sm text-muted-foreground">Нет лидов.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {leads.map((lead) => (
            <li key={lead.id} className="flex min-w-0 items-center gap-2 text-sm">
              <span className="min-w-0 truncate">{lead.name || lead.email || 'Без имени'}</span>
              {lead.status !== null ? <Badge variant="secondary">{labelOf(LEAD_STATUSES, lead.status)}</Badge> : null}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
