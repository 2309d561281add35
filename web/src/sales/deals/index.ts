// The deals area's public pieces, for the other areas (companies, contacts, leads).
export { DealEditorDialog } from './editor/DealEditorDialog';
export type { DealEditorDialogProps } from './editor/DealEditorDialog';
