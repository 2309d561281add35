// Pipelines, their stages and the custom deal fields: the pure rules behind the views.

export { STAGE_TYPES, type StageType } from '../../lib/labels';

/** Colour of a new stage, and what any stored colour that is not "#rrggbb" is shown as. */
export const DEFAULT_STAGE_COLOR = '#94a3b8';
export const NEW_PIPELINE_STAGE_NAME = 'Новая';

export type CustomFieldType = 'TEXT' | 'NUMBER' | 'DATE' | 'SELECT' | 'CHECKBOX';

export const CUSTOM_FIELD_TYPES: readonly { code: CustomFieldType; label: string }[] = [
  { code: 'TEXT', label: 'Текст' },
  { code: 'NUMBER', label: 'Число' },
  { code: 'DATE', label: 'Дата' },
  { code: 'SELECT', label: 'Список' },
  { code: 'CHECKBOX', label: 'Чекбокс' },
];

export interface PipelineRow {
  id: string;
  name: string | null;
  isDefault: number | null;
  order: number | null;
  organizationId: string | null;
  stageCount: number;
  dealCount: number;
}

export interface StageRow {
  id: string;
  name: string | null;
  color: string | null;
  order: number | null;
  type: string | null;
  dealCount: number;
}

export interface CustomFieldRow {
  id: string;
  fieldKey: string | null;
  label: string | null;
  type: string | null;
  options: string | null;
}

// ---- pipelines ----------------------------------------------------------------------------------

// Names are compared in JavaScript: SQLite's NOCASE folds only Latin letters, and pipeline names
// are mostly Cyrillic. A workspace has a handful of pipelines, so the whole list is sorted here.
const nameCollator = new Intl.Collator('ru-RU', { sensitivity: 'accent' });

/** Default first, then `order` ascending (no order last), then name without regard to case. */
export function sortPipelines<T extends Pick<PipelineRow, 'isDefault' | 'order' | 'name'>>(rows: readonly T[]): T[] {
  const orderOf = (row: T) => (row.order === null || row.order === undefined ? Number.POSITIVE_INFINITY : row.order);
  return [...rows].sort(
    (a, b) =>
      (b.isDefault === 1 ? 1 : 0) - (a.isDefault === 1 ? 1 : 0) ||
      (orderOf(a) === orderOf(b) ? 0 : orderOf(a) < orderOf(b) ? -1 : 1) ||
      nameCollator.compare(a.name ?? '', b.name ?? ''),
  );
}

/** The line under a pipeline's name. */
export function pipelineCountsLine(row: Pick<PipelineRow, 'stageCount' | 'dealCount'>): string {
  return `${row.stageCount} стадий · ${row.dealCount} сделок`;
}

export interface Guard {
  disabled: boolean;
  title: string;
}

/** Whether a pipeline may be deleted: not while it holds deals, nor when it is the only one. */
export function pipelineDeleteGuard(row: Pick<PipelineRow, 'dealCount'>, pipelineCount: number): Guard {
  if (row.dealCount > 0) return { disabled: true, title: 'Сначала перенесите сделки' };
  if (pipelineCount <= 1) return { disabled: true, title: 'Последнюю воронку удалить нельзя' };
  return { disabled: false, title: 'Удалить' };
}

// ---- stages -------------------------------------------------------------------------------------

/** A stored colour as the picker can show it. */
export function stageColor(stored: string | null | undefined): string {
  return typeof stored === 'string' && /^#[0-9a-fA-F]{6}$/.test(stored) ? stored : DEFAULT_STAGE_COLOR;
}

/** `order` of a stage added after these: the largest plus one, 0 when there is none. */
export function nextStageOrder(stages: readonly Pick<StageRow, 'order'>[]): number {
  let largest: number | null = null;
  for (const stage of stages) {
    if (typeof stage.order === 'number' && (largest === null || stage.order > largest)) largest = stage.order;
  }
  return largest === null ? 0 : largest + 1;
}

export interface OrderChange {
  id: string;
  order: number | null;
}

/**
 * Moving the stage at `index` one place up (-1) or down (+1): the stage and its neighbour swap
 * their `order` values. None at either end. Two stages with equal orders swap to the same values,
 * which changes nothing visible.
 */
export function swapStageOrder(stages: readonly Pick<StageRow, 'id' | 'order'>[], index: number, direction: -1 | 1): [OrderChange, OrderChange] | null {
  const other = index + direction;
  if (index < 0 || index >= stages.length || other < 0 || other >= stages.length) return null;
  const stage = stages[index];
  const neighbour = stages[other];
  return [
    { id: stage.id, order: neighbour.order },
    { id: neighbour.id, order: stage.order },
  ];
}

/** Whether a stage may be deleted: not while it holds deals, nor when it is the only one. */
export function stageDeleteGuard(dealCount: number, stageCount: number): Guard {
  if (dealCount > 0) return { disabled: true, title: 'В колонке есть сделки' };
  if (stageCount <= 1) return { disabled: true, title: 'Нельзя удалить последнюю колонку' };
  return { disabled: false, title: 'Удалить' };
}

/** The name to write when a stage's name box is left: the trimmed name, or none to go back. */
export function stageRenameValue(typed: string, stored: string | null): string | null {
  const name = typed.trim();
  return name === '' || name === stored ? null : name;
}

// ---- custom fields ------------------------------------------------------------------------------

const KEY_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

function randomSuffix(random: () => number): string {
  let suffix = '';
  for (let i = 0; i < 4; i++) suffix += KEY_ALPHABET[Math.min(KEY_ALPHABET.length - 1, Math.floor(random() * KEY_ALPHABET.length))];
  return suffix;
}

/**
 * The key under which a deal keeps the value of a new field: the label in lower case with every
 * run of other characters than a–z and 0–9 made one "_", no "_" at either end, "field" when
 * nothing is left, then "_" and four random characters against clashes between equal labels.
 */
export function makeFieldKey(label: string, random: () => number = Math.random): string {
  const base = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return `${base === '' ? 'field' : base}_${randomSuffix(random)}`;
}

/** `options` of a new definition: the choices text trimmed as a whole for a list, else none. */
export function fieldOptionsValue(type: CustomFieldType, choices: string): string | null {
  if (type !== 'SELECT') return null;
  const text = choices.trim();
  return text === '' ? null : text;
}

/** The choices of a stored list definition, without blanks and empty entries. */
export function readChoices(options: string | null | undefined): string[] {
  if (!options) return [];
  return options
    .split(',')
    .map((choice) => choice.trim())
    .filter((choice) => choice !== '');
}

export function fieldTypeLabel(type: string | null): string {
  return CUSTOM_FIELD_TYPES.find((entry) => entry.code === type)?.label ?? type ?? '';
}

/** What the list shows after the label: the type's label, and for a list its choices. */
export function fieldDescription(field: Pick<CustomFieldRow, 'type' | 'options'>): string {
  const label = fieldTypeLabel(field.type);
  const choices = field.type === 'SELECT' ? readChoices(field.options) : [];
  return choices.length > 0 ? `${label}: ${choices.join(', ')}` : label;
}
