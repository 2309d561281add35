// The contacts section's public pieces: the contact rules a company card shares (its quick add
// and its CSV import keep the same names, fields and import rule as this section).
export {
  CONTACT_FIELDS,
  containsPattern,
  fullName,
  importedContacts,
  likeClause,
  trimOrNull,
} from './contacts.logic';
export type { Condition, ContainsPattern, NewContact } from './contacts.logic';
