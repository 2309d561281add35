// A benchmark workspace of 100,000 rows shaped like a real sales-and-delivery team's, written
// straight into a store through the page's database API (store-host in Node, or the window's
// bridge): members, a pipeline of six stages, companies with their contacts, deals across the
// stages (open, won and lost), leads from every source, projects, tasks with subtasks, time logs
// and invoices. Names come from small lists of Russian first and last names, so that searches find
// realistic numbers of rows ("Иван" finds about one contact in twenty), in mixed letter case.
//
// Every statement is one INSERT … SELECT over a recursive counter: 100,000 rows take a few
// seconds, and two runs with the same scale give the same rows (no randomness).
import type { Database } from '../../web/src/store/database';

/** Rows per table at scale 1 (100,000 in all). */
export const WORKSPACE_SHAPE = {
  User: 12,
  Pipeline: 1,
  Stage: 6,
  Company: 5_000,
  Contact: 15_000,
  Deal: 20_000,
  Lead: 14_981,
  Project: 500,
  Task: 20_000,
  subtasks: 10_000,
  TimeLog: 10_000,
  Invoice: 4_500,
} as const;

export const WORKSPACE_ROWS = Object.values(WORKSPACE_SHAPE).reduce((sum, n) => sum + n, 0);

const FIRST = ['Иван', 'Пётр', 'Анна', 'Мария', 'Сергей', 'Ольга', 'Дмитрий', 'Елена', 'Алексей', 'Наталья', 'Андрей', 'Татьяна', 'Михаил', 'Юлия', 'Николай', 'Ирина', 'Владимир', 'Светлана', 'Павел', 'Екатерина'];
const LAST = ['Иванов', 'Петров', 'Смирнов', 'Кузнецов', 'Попов', 'Соколов', 'Лебедев', 'Козлов', 'Новиков', 'Морозов', 'Волков', 'Алексеев', 'Фёдоров', 'Орлов', 'Никитин', 'Зайцев', 'Соловьёв', 'Белов', 'Егоров', 'Павлов'];
const WORDS = ['Альфа', 'Вектор', 'Гранит', 'Север', 'Восток', 'Орион', 'Меридиан', 'Спектр', 'Импульс', 'Горизонт', 'Прогресс', 'Стимул', 'Квант', 'Форвард', 'Ресурс', 'Атлас', 'Эталон', 'Лидер', 'Контур', 'Темп'];
const INDUSTRIES = ['Розничная торговля', 'Производство', 'ИТ', 'Логистика', 'Строительство', 'Финансы', 'Медицина', 'Образование'];
const ACTIONS = ['Подготовить коммерческое предложение', 'Позвонить клиенту', 'Согласовать договор', 'Отправить счёт', 'Провести демонстрацию', 'Обновить презентацию', 'Собрать требования', 'Проверить оплату'];

const list = (words: readonly string[]) => JSON.stringify(words);
/** The SQL of the word at `index` (an SQL expression) of a list, cycling. */
const pick = (words: readonly string[], index: string) => `json_extract('${list(words)}', '$[' || ((${index}) % ${words.length}) || ']')`;
const counter = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${Math.max(1, Math.round(n))})`;
/** An ISO instant `days` (an SQL expression) before 2026-12-15, at a time of day from `i`. */
const daysAgo = (days: string) => `strftime('%Y-%m-%dT%H:%M:%fZ', '2026-12-15T09:00:00Z', '-' || (${days}) || ' days', '+' || ((i * 37) % 480) || ' minutes')`;

/** Fills an empty store with the benchmark workspace; `scale` multiplies every count. */
export async function seedWorkspace(db: Database, scale = 1): Promise<void> {
  const n = (count: number) => Math.max(1, Math.round(count * scale));
  const s = WORKSPACE_SHAPE;
  const statements = [
    `${counter(s.User)} INSERT INTO "User"(id, name, email, role, isActive, monthlyRevenueGoal)
     SELECT 'user-' || i, ${pick(FIRST, 'i')} || ' ' || ${pick(LAST, 'i * 7')}, 'user' || i || '@velmora.example',
            CASE WHEN i = 1 THEN 'ADMIN' WHEN i <= 3 THEN 'MANAGER' ELSE 'MEMBER' END, 1, 500000 FROM n`,
    `INSERT INTO "Pipeline"(id, name, isDefault, "order") VALUES ('pipeline-1', 'Основная воронка', 1, 0)`,
    `${counter(s.Stage)} INSERT INTO "Stage"(id, name, "order", type, probability, pipelineId)
     SELECT 'stage-' || i, ${pick(['Новая', 'Квалификация', 'Предложение', 'Переговоры', 'Договор', 'Оплата'], 'i - 1')}, i - 1,
            'OPEN', (i - 1) / 5.0, 'pipeline-1' FROM n`,
    `${counter(n(s.Company))} INSERT INTO "Company"(id, name, industry, website, phone, createdAt, updatedAt)
     SELECT 'company-' || i, 'ООО «' || ${pick(WORDS, 'i')} || '-' || i || '»', ${pick(INDUSTRIES, 'i')},
            'https://company' || i || '.example', '+7 495 ' || printf('%07d', i), ${daysAgo('i % 900')}, ${daysAgo('i % 300')} FROM n`,
    // Names in the case people type them, and now and then in capitals, as imports bring them.
    `${counter(n(s.Contact))} INSERT INTO "Contact"(id, firstName, lastName, email, phone, position, companyId, createdAt, updatedAt)
     SELECT 'contact-' || i, CASE WHEN i % 50 = 0 THEN upper(${pick(FIRST, 'i')}) ELSE ${pick(FIRST, 'i')} END, ${pick(LAST, 'i / 20')},
            'contact' || i || '@mail.example', '+7 916 ' || printf('%07d', i), ${pick(['Директор', 'Менеджер', 'Бухгалтер', 'Инженер'], 'i')},
            'company-' || (1 + i % ${n(s.Company)}), ${daysAgo('i % 900')}, ${daysAgo('i % 300')} FROM n`,
    // Deals: 60 % open across the six stages, 25 % won, 15 % lost.
    `${counter(n(s.Deal))} INSERT INTO "Deal"(id, title, budget, budgetCurrency, budgetOriginal, stageId, pipelineId, ownerId, companyId, contactId,
                                              createdAt, updatedAt, stageChangedAt, expectedCloseAt, wonAt, closedAt, lostReason)
     SELECT 'deal-' || i, ${pick(WORDS, 'i * 3')} || ': ' || ${pick(['поставка', 'внедрение', 'поддержка', 'аудит', 'лицензии'], 'i')} || ' №' || i,
            (i % 97 + 1) * 10000, CASE i % 10 WHEN 0 THEN 'USD' WHEN 1 THEN 'EUR' ELSE 'RUB' END, (i % 97 + 1) * 10000,
            'stage-' || (1 + i % 6), 'pipeline-1', 'user-' || (1 + i % ${s.User}), 'company-' || (1 + i % ${n(s.Company)}),
            'contact-' || (1 + i % ${n(s.Contact)}), ${daysAgo('i % 720')}, ${daysAgo('i % 200')}, ${daysAgo('i % 90')},
            ${daysAgo('(i % 120) - 60')},
            CASE WHEN i % 20 BETWEEN 12 AND 16 THEN ${daysAgo('i % 365')} END,
            CASE WHEN i % 20 >= 12 THEN ${daysAgo('i % 365')} END,
            CASE WHEN i % 20 >= 17 THEN ${pick(['Дорого', 'Выбрали конкурента', 'Нет бюджета', 'Пропал контакт'], 'i')} END FROM n`,
    `${counter(n(s.Lead))} INSERT INTO "Lead"(id, name, email, phone, source, status, ownerId, createdAt, updatedAt)
     SELECT 'lead-' || i, ${pick(FIRST, 'i * 3')} || ' ' || ${pick(LAST, 'i')}, 'lead' || i || '@inbox.example', '+7 903 ' || printf('%07d', i),
            ${pick(['WEBSITE', 'EMAIL', 'PHONE', 'ADS', 'REFERRAL', 'OTHER'], 'i')}, ${pick(['NEW', 'CONTACTED', 'QUALIFIED', 'CONVERTED', 'REJECTED'], 'i / 3')},
            'user-' || (1 + i % ${s.User}), ${daysAgo('i % 540')}, ${daysAgo('i % 180')} FROM n`,
    `${counter(n(s.Project))} INSERT INTO "Project"(id, name, status, progress, dueDate, companyId, budget, budgetCurrency, budgetOriginal, createdAt, updatedAt)
     SELECT 'project-' || i, 'Проект «' || ${pick(WORDS, 'i')} || '» ' || i, ${pick(['ACTIVE', 'ACTIVE', 'ON_HOLD', 'COMPLETED'], 'i')}, (i * 7) % 101,
            ${daysAgo('(i % 200) - 100')}, 'company-' || (1 + i % ${n(s.Company)}), 300000, 'RUB', 300000, ${daysAgo('i % 400')}, ${daysAgo('i % 60')} FROM n`,
    `${counter(n(s.Task))} INSERT INTO "Task"(id, title, description, status, priority, dueDate, createdAt, updatedAt, projectId, parentId, estimateHours, assigneeIds)
     SELECT printf('00000000-0000-4000-8000-%012d', i), ${pick(ACTIONS, 'i')} || ' (' || ${pick(LAST, 'i / 8')} || ')',
            CASE WHEN i % 3 = 0 THEN NULL ELSE 'Подробности задачи ' || i END,
            ${pick(['TODO', 'IN_PROGRESS', 'IN_REVIEW', 'DONE', 'DONE'], 'i')}, ${pick(['LOW', 'MEDIUM', 'MEDIUM', 'HIGH', 'URGENT'], 'i / 5')},
            CASE WHEN i % 4 = 0 THEN NULL ELSE strftime('%Y-%m-%dT12:00:00.000Z', '2026-12-15', ((i % 60) - 30) || ' days') END,
            ${daysAgo('i % 300')}, ${daysAgo('i % 120')}, CASE WHEN i % 3 = 0 THEN NULL ELSE 'project-' || (1 + i % ${n(s.Project)}) END, NULL,
            (i % 16) / 2.0, '["user-' || (1 + i % ${s.User}) || '"]' FROM n`,
    // Subtasks under the first half of the tasks, two each.
    `${counter(n(s.subtasks))} INSERT INTO "Task"(id, title, status, priority, createdAt, updatedAt, parentId)
     SELECT printf('00000000-0000-4000-9000-%012d', i), 'Шаг ' || i, CASE WHEN i % 2 = 0 THEN 'DONE' ELSE 'TODO' END, 'MEDIUM',
            ${daysAgo('i % 300')}, ${daysAgo('i % 120')}, printf('00000000-0000-4000-8000-%012d', 1 + (i - 1) / 2) FROM n`,
    `${counter(n(s.TimeLog))} INSERT INTO "TimeLog"(id, description, durationSeconds, startedAt, endedAt, isManual, taskId, userId, createdAt, updatedAt)
     SELECT 'log-' || i, 'Работа над задачей', 900 + (i * 53) % 7200, ${daysAgo('i % 90')}, ${daysAgo('i % 90')}, i % 5 = 0,
            printf('00000000-0000-4000-8000-%012d', 1 + i % ${n(s.Task)}), 'user-' || (1 + i % ${s.User}), ${daysAgo('i % 90')}, ${daysAgo('i % 90')} FROM n`,
    `${counter(n(s.Invoice))} INSERT INTO "Invoice"(id, number, status, issueDate, dueDate, companyId, createdAt, updatedAt)
     SELECT 'invoice-' || i, 'СЧ-2026-' || printf('%05d', i), ${pick(['DRAFT', 'SENT', 'PAID', 'PAID', 'OVERDUE'], 'i')},
            strftime('%Y-%m-%dT00:00:00.000Z', '2026-12-15', '-' || (i % 365) || ' days'), strftime('%Y-%m-%dT00:00:00.000Z', '2026-12-15', '-' || ((i % 365) - 14) || ' days'),
            'company-' || (1 + i % ${n(s.Company)}), ${daysAgo('i % 365')}, ${daysAgo('i % 100')} FROM n`,
  ];
  await db.writeTransaction(async (tx) => {
    for (const sql of statements) await tx.execute(sql);
  });
}
