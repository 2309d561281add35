// The settings section's plain parts: role labels, the backend address as shown, and the two
// repairs of synchronisation.

import type { Database } from '../../store/database';
import { clearRefused } from '../../store/refusedChanges';
import { connectDatabase, disconnectDatabase } from '../../store/registry';

const ROLE_LABELS: Record<string, string> = {
  OWNER: 'Владелец',
  ADMIN: 'Администратор',
  MANAGER: 'Менеджер',
  MEMBER: 'Сотрудник',
  PROJECT_MEMBER: 'Участник проекта',
};

/** The role's label; a role without one is shown as its code, a missing one as "—". */
export function roleLabel(role: string | null | undefined): string {
  if (!role) return '—';
  return Object.hasOwn(ROLE_LABELS, role) ? ROLE_LABELS[role] : role;
}

/** The server address without its "http://" or "https://". */
export function backendLabel(serverUrl: string): string {
  return serverUrl.replace(/^https?:\/\//, '');
}

export type SyncRepair = 'resync' | 'rebuild';

const REPAIR_TEXTS: Record<SyncRepair, { done: string; failed: string; log: string }> = {
  resync: { done: 'Соединение синка пересоздано.', failed: 'Не удалось пересоздать соединение.', log: 'resync:' },
  rebuild: { done: 'Локальная база пересобрана — данные заново скачаны.', failed: 'Не удалось пересобрать локальную базу.', log: 'rebuild:' },
};

/**
 * Resync: a new sync connection. Rebuild: the local copy, the pending uploads and the refused
 * changes are deleted and the workspace downloaded again. Gives the result line; a failure is logged, never thrown.
 */
export async function repairSync(repair: SyncRepair, database: Database): Promise<string> {
  const texts = REPAIR_TEXTS[repair];
  try {
    await disconnectDatabase(database);
    if (repair === 'rebuild') {
      await database.disconnectAndClear();
      // Changes the server refused are local changes too: the rebuilt copy is the server's.
      await clearRefused(database);
    }
    await connectDatabase(database);
    return texts.done;
  } catch (error) {
    console.error(texts.log, error);
    return texts.failed;
  }
}

// ---- refused changes ---------------------------------------------------------------------------

const TABLE_LABELS: Record<string, string> = {
  Task: 'Задача',
  TaskReminder: 'Напоминание',
  Project: 'Проект',
  User: 'Участник команды',
  Company: 'Компания',
  Contact: 'Контакт',
  Pipeline: 'Воронка',
  Stage: 'Этап',
  Deal: 'Сделка',
  DealItem: 'Позиция сделки',
  Lead: 'Лид',
  ChecklistItem: 'Пункт чек-листа',
  TaskComment: 'Комментарий',
  TimeLog: 'Запись времени',
  DealActivity: 'Событие сделки',
  CustomFieldDef: 'Дополнительное поле',
  AutomationRule: 'Правило автоматизации',
  ServiceItem: 'Позиция каталога',
  Invoice: 'Счёт',
  InvoiceItem: 'Позиция счёта',
  InvoicePayment: 'Оплата счёта',
  TaskTemplate: 'Шаблон задач',
  TaskTemplateItem: 'Пункт шаблона',
};

const OP_LABELS: Record<string, string> = { PUT: 'создание', PATCH: 'изменение', DELETE: 'удаление' };

/** What a refused change was: "Воронка · удаление", and how many operations it held besides. */
export function refusedWhat(change: { table: string | null; op: string | null; opCount: number }): string {
  const table = change.table ? (Object.hasOwn(TABLE_LABELS, change.table) ? TABLE_LABELS[change.table] : change.table) : 'Изменение';
  const op = change.op && Object.hasOwn(OP_LABELS, change.op) ? ` · ${OP_LABELS[change.op]}` : '';
  const more = change.opCount > 1 ? ` (операций: ${change.opCount.toLocaleString('ru-RU')})` : '';
  return `${table}${op}${more}`;
}

/** Why, in words: the kind of refusal by its status; the server's own text follows it. */
export function refusedWhy(status: number): string {
  if (status === 403) return 'Недостаточно прав';
  if (status === 413) return 'Слишком большой объём';
  if (status === 404) return 'Не найдено на сервере';
  if (status === 409) return 'Конфликт с данными сервера';
  return 'Сервер не принял данные';
}
