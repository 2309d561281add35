// The deals area's public pieces, for the other areas (companies, contacts).
export { DealEditorDialog } from './editor/DealEditorDialog';
export type { DealEditorDialogProps } from './editor/DealEditorDialog';
