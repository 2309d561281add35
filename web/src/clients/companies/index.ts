// The companies section's public pieces: the related-deals list (a company's or a contact's
// deals), and the small list pieces the contacts section draws its own list with.
export { RelatedDeals } from './RelatedDeals';
export type { RelatedDealsProps } from './RelatedDeals';
export { BulkActions, RowPlaceholder, openThroughShell } from './listPieces';
export type { BulkActionsProps } from './listPieces';
export { COMPANY_LABEL_SQL, companyOptions } from './companies.queries';
