import { HandshakeIcon } from 'lucide-react';
import type { Navigate } from '../../frame/navigation';
import { formatMoney } from '../../lib/money';
import { useQuery } from '../../store/useQuery';
import { Badge } from '../../ui';

export interface RelatedDealsProps {
  /** The deals of this company… */
  companyId?: string;
  /** …or, when no company is given, of this contact. */
  contactId?: string;
  onNavigate: Navigate;
}

export interface RelatedDeal {
  id: string;
  title: string | null;
  budget: number | null;
  budgetCurrency: string | null;
  closedAt: string | null;
  stageName: string | null;
}

const dealsSql = (column: 'companyId' | 'contactId') => `SELECT d.id, d.title, d.budget, d.budgetCurrency, d."closedAt", s.name AS stageName
  FROM "Deal" d LEFT JOIN "Stage" s ON s.id = d."stageId"
  WHERE d."${column}" = ? ORDER BY d.updatedAt DESC`;

export const COMPANY_DEALS_SQL = dealsSql('companyId');
export const CONTACT_DEALS_SQL = dealsSql('contactId');

/** The deals that point to a company or to a contact, closed ones too, newest change first. */
export function RelatedDeals({ companyId, contactId, onNavigate }: RelatedDealsProps) {
  const byCompany = companyId !== undefined;
  const { data: deals } = useQuery<RelatedDeal>(byCompany ? COMPANY_DEALS_SQL : CONTACT_DEALS_SQL, [byCompany ? companyId : (contactId ?? '')]);
  return (
    <section data-slot="related-deals" className="flex min-w-0 flex-col gap-2">
      <h4 className="flex items-center gap-1.5 text-sm font-medium">
        <HandshakeIcon className="size-4 text-muted-foreground" />
        {`Сделки (${deals.length})`}
      </h4>
      {deals.length === 0 ? (
        <p className="text-sm text-muted-foreground">Нет сделок.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {deals.map((deal) => (
            <li key={deal.id} data-deal-id={deal.id} className="flex min-w-0 flex-wrap items-center gap-x-2 gap-y-0.5 text-sm">
              <button
                type="button"
                title="Открыть сделку"
                onClick={() => onNavigate('deals', deal.id)}
                className="min-w-0 truncate text-left font-medium hover:underline focus-visible:underline focus-visible:outline-none"
              >
                {deal.title ?? ''}
              </button>
              {deal.closedAt ? <span className="text-muted-foreground">(закрыта)</span> : null}
              <span className="tabular-nums text-muted-foreground">{formatMoney(deal.budget, deal.budgetCurrency)}</span>
              {deal.stageName ? <Badge variant="secondary">{deal.stageName}</Badge> : null}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
