// What other areas use of pipelines: the two dialogs the deal board opens.
export { StageColumnsDialog } from './StageColumnsDialog';
export type { StageColumnsDialogProps } from './StageColumnsDialog';
export { CustomFieldsDialog } from './CustomFieldsDialog';
export type { CustomFieldsDialogProps } from './CustomFieldsDialog';
