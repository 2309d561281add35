// The deals area's public pieces, for the other areas (companies, contacts, leads).
export { DealEditorDialog } from './editor/DealEditorDialog';
export type { DealEditorDialogProps } from './editor/DealEditorDialog';
// The deal editor's contact list and its labels, which the lead editor offers the same way.
export { useContactOptions } from './editor/dealEditor.queries';
export type { ContactOption } from './editor/dealEditor.queries';
export { contactLabel } from './editor/dealEditor.logic';
