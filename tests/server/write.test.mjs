// Write API: allow-list, workspace from the token, atomic and idempotent apply, dependants,
// automation rules, and hostile or oversized bodies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, call, login, write, uuid, OWNER, EXECUTOR, MARKETING_MANAGER } from './helpers.mjs';

let server;
let owner;
let executor;
let other; // a member of the second workspace only
before(async () => {
  server = await startServer();
  owner = await login(server, OWNER);
  executor = await login(server, EXECUTOR);
  other = await login(server, MARKETING_MANAGER);
});
after(() => server.stop());

const snapshot = () => ({
  rows: server.sql('SELECT tbl, id, organization_id, data FROM record ORDER BY tbl, id'),
  ops: server.sql('SELECT count(*) AS n, max(op_id) AS last FROM op')[0],
  notifications: server.sql('SELECT count(*) AS n FROM notification')[0].n,
});
const row = (table, id) => {
  const found = server.sql(`SELECT organization_id, data FROM record WHERE tbl = '${table}' AND id = '${id}'`)[0];
  return found && { organizationId: found.organization_id, data: found.data === null ? null : JSON.parse(found.data) };
};
const orgOf = (session) => session.user.organizationId;
const stageId = (org, name) =>
  server.sql(`SELECT id FROM record WHERE tbl = 'Stage' AND organization_id = '${org}' AND json_extract(data, '$.name') = '${name}'`)[0].id;
const notificationsOf = (userId) => server.sql(`SELECT title, body, link FROM notification WHERE user_id = '${userId}' ORDER BY rowid`);

test('hostile or malformed writes are refused whole, naming the op, and change nothing', async () => {
  const foreignCompany = server.sql(`SELECT id FROM record WHERE tbl = 'Company' AND organization_id = '${orgOf(other)}' LIMIT 1`)[0].id;
  const foreignUser = other.user.id;
  const valid = { op: 'PUT', table: 'Company', id: uuid(), data: { name: 'Должна не появиться' } };
  // [name, second op (after a valid first op), status, error pattern]
  const cases = [
    ['unknown table', { op: 'PUT', table: 'Secrets', id: uuid(), data: {} }, 400, /op 1: unknown table/],
    ['table name with SQL', { op: 'PUT', table: 'Task"; DROP TABLE record; --', id: uuid(), data: {} }, 400, /unknown table/],
    ['table name in the wrong case', { op: 'PUT', table: 'task', id: uuid(), data: {} }, 400, /unknown table/],
    ['unknown column', { op: 'PUT', table: 'Task', id: uuid(), data: { isAdmin: 1 } }, 400, /op 1: unknown column "isAdmin"/],
    ['column name with SQL', { op: 'PATCH', table: 'Task', id: uuid(), data: { 'title" = 1; --': 'x' } }, 400, /unknown column/],
    ['missing id', { op: 'PUT', table: 'Task', data: { title: 'x' } }, 400, /op 1: missing "id"/],
    ['empty id', { op: 'PUT', table: 'Task', id: '', data: {} }, 400, /invalid id/],
    ['id with a path', { op: 'DELETE', table: 'Task', id: '../record' }, 400, /invalid id/],
    ['id with a quote', { op: 'PUT', table: 'Task', id: "x' OR '1'='1", data: {} }, 400, /invalid id/],
    ['id of 200 characters', { op: 'PUT', table: 'Task', id: 'a'.repeat(200), data: {} }, 400, /invalid id/],
    ['numeric id', { op: 'PUT', table: 'Task', id: 42, data: {} }, 400, /invalid id/],
    ['unknown op', { op: 'UPSERT', table: 'Task', id: uuid(), data: {} }, 400, /unknown op/],
    ['op in lower case', { op: 'put', table: 'Task', id: uuid(), data: {} }, 400, /unknown op/],
    ['data not an object', { op: 'PUT', table: 'Task', id: uuid(), data: [1, 2] }, 400, /must be an object/],
    ['object as a value', { op: 'PUT', table: 'Task', id: uuid(), data: { title: { nested: true } } }, 400, /scalar/],
    ['data.id differs', { op: 'PUT', table: 'Task', id: uuid(), data: { id: 'other' } }, 400, /differs/],
    ['PATCH of another workspace\'s row', { op: 'PATCH', table: 'Company', id: foreignCompany, data: { name: 'x' } }, 403, /op 1: .*another workspace/],
    ['PUT over another workspace\'s row', { op: 'PUT', table: 'Company', id: foreignCompany, data: { name: 'x' } }, 403, /another workspace/],
    ['DELETE of another workspace\'s row', { op: 'DELETE', table: 'Company', id: foreignCompany }, 403, /another workspace/],
    ['PUT of a member', { op: 'PUT', table: 'User', id: uuid(), data: { name: 'x', role: 'OWNER' } }, 403, /members/],
    ['DELETE of a member', { op: 'DELETE', table: 'User', id: owner.user.id }, 403, /members/],
    ['PATCH of a member of another workspace', { op: 'PATCH', table: 'User', id: foreignUser, data: { jobTitle: 'x' } }, 403, /another workspace/],
  ];
  for (const [name, bad, status, pattern] of cases) {
    const before = snapshot();
    const r = await write(server, owner.token, [valid, bad]);
    assert.equal(r.status, status, `${name}: ${r.text}`);
    assert.equal(r.json.ok, false, name);
    assert.match(r.json.error, pattern, name);
    assert.equal(r.json.op, 1, name);
    assert.deepEqual(snapshot(), before, `${name}: something changed`);
  }
  for (const [name, raw] of [['not JSON', '{"ops": ['], ['no ops', '{}'], ['ops not an array', '{"ops": {}}'], ['array body', '[]']]) {
    const before = snapshot();
    const r = await call(server, '/api/powersync/write', { method: 'POST', token: owner.token, raw });
    assert.equal(r.status, 400, name);
    assert.deepEqual(snapshot(), before, name);
  }
});

test('members: the team edit is open to OWNER and ADMIN only; name, email, role and isActive are refused for everybody', async () => {
  const target = executor.user.id;
  const own = await write(server, executor.token, [{ op: 'PATCH', table: 'User', id: target, data: { jobTitle: 'x' } }]);
  assert.equal(own.status, 403);
  assert.match(own.json.error, /OWNER or ADMIN/);
  const admin = await login(server, 'dmitry@kedr.example');
  assert.equal(admin.user.role, 'ADMIN');
  const before = snapshot();
  // An ADMIN switching the OWNER off or renaming her, an OWNER changing a role: all refused.
  for (const [session, id, data] of [
    [admin, owner.user.id, { isActive: 0 }],
    [admin, owner.user.id, { name: 'Кто-то', email: 'mallory@evil.example' }],
    [admin, target, { role: 'ADMIN' }],
    [owner, target, { role: 'OWNER' }],
    [owner, target, { isActive: 0 }],
    [owner, target, { jobTitle: 'x', email: 'x@y.z' }],
  ]) {
    const r = await write(server, session.token, [{ op: 'PATCH', table: 'User', id, data }]);
    assert.equal(r.status, 403, JSON.stringify(data));
    assert.match(r.json.error, /^op 0: the member column "(name|email|role|isActive)" is not accepted here$/);
    assert.equal(r.json.op, 0);
  }
  assert.deepEqual(snapshot(), before);
  assert.equal((await call(server, '/api/desktop/workspaces', { token: owner.token })).status, 200);
  const team = await write(server, admin.token, [
    { op: 'PATCH', table: 'User', id: target, data: { jobTitle: 'Ведущий разработчик', hourlyRate: 2600, monthlyRevenueGoal: 0 } },
  ]);
  assert.equal(team.status, 200);
  assert.equal(row('User', target).data.jobTitle, 'Ведущий разработчик');
  assert.equal(row('User', target).data.role, 'EXECUTOR');
});

test('the managing-rights gates hold for each role, and automation rules stay open', async () => {
  const sessions = {
    OWNER: owner,
    ADMIN: await login(server, 'dmitry@kedr.example'),
    MANAGER: await login(server, 'ekaterina@kedr.example'),
    EXECUTOR: executor,
    PROJECT_MEMBER: await login(server, 'oleg@kedr.example'),
  };
  const org = orgOf(owner);
  const any = (table) => server.sql(`SELECT id FROM record WHERE tbl = '${table}' AND organization_id = '${org}' AND data IS NOT NULL LIMIT 1`)[0].id;
  // [table, op builder]: a create, an update and a delete of each gated table.
  const gated = [
    ['Pipeline', () => ({ op: 'PUT', table: 'Pipeline', id: uuid(), data: { name: 'Новая воронка' } })],
    ['Stage', () => ({ op: 'PATCH', table: 'Stage', id: any('Stage'), data: { color: '#000000' } })],
    ['ServiceItem', () => ({ op: 'PATCH', table: 'ServiceItem', id: any('ServiceItem'), data: { price: 1 } })],
    ['Invoice', () => ({ op: 'PATCH', table: 'Invoice', id: any('Invoice'), data: { status: 'PAID' } })],
    ['InvoiceItem', () => ({ op: 'PUT', table: 'InvoiceItem', id: uuid(), data: { name: 'x', invoiceId: any('Invoice') } })],
    ['InvoicePayment', () => ({ op: 'PUT', table: 'InvoicePayment', id: uuid(), data: { amount: 1, invoiceId: any('Invoice') } })],
    ['TaskTemplate', () => ({ op: 'PUT', table: 'TaskTemplate', id: uuid(), data: { name: 'Шаблон' } })],
    ['TaskTemplateItem', () => ({ op: 'PUT', table: 'TaskTemplateItem', id: uuid(), data: { title: 'Шаг' } })],
    ['Pipeline', () => ({ op: 'DELETE', table: 'Pipeline', id: any('Pipeline') })],
  ];
  const allowed = { OWNER: true, ADMIN: true, MANAGER: true, EXECUTOR: false, PROJECT_MEMBER: false };
  for (const [role, session] of Object.entries(sessions)) {
    assert.equal(session.user.role, role);
    for (const [table, make] of gated) {
      const op = make();
      if (!allowed[role]) {
        const before = snapshot();
        const r = await write(server, session.token, [{ op: 'PUT', table: 'Task', id: uuid(), data: { title: 'рядом' } }, op]);
        assert.equal(r.status, 403, `${role} ${op.op} ${table}`);
        assert.equal(r.json.error, `op 1: changing ${table} needs OWNER, ADMIN or MANAGER`);
        assert.deepEqual(snapshot(), before, `${role} ${table}: something changed`);
      } else if (op.op !== 'DELETE') {
        assert.equal((await write(server, session.token, [op])).status, 200, `${role} ${op.op} ${table}`);
      }
    }
    const rule = await write(server, session.token, [{ op: 'PUT', table: 'AutomationRule', id: uuid(), data: { name: 'Правило', isActive: 0 } }]);
    assert.equal(rule.status, 200, `${role} AutomationRule`);
  }
});

test('the workspace comes from the token: organizationId is forced, and a PUT replaces the row', async () => {
  const id = uuid();
  const r = await write(server, owner.token, [
    { op: 'PUT', table: 'Company', id, data: { name: 'ООО «Новый клиент»', organizationId: orgOf(other), phone: '+7' } },
  ]);
  assert.equal(r.status, 200);
  assert.deepEqual(row('Company', id), {
    organizationId: orgOf(owner),
    data: { name: 'ООО «Новый клиент»', organizationId: orgOf(owner), phone: '+7' },
  });
  await write(server, owner.token, [{ op: 'PATCH', table: 'Company', id, data: { phone: null, industry: 'ИТ' } }]);
  assert.deepEqual(row('Company', id).data, { name: 'ООО «Новый клиент»', organizationId: orgOf(owner), industry: 'ИТ' });
  await write(server, owner.token, [{ op: 'PUT', table: 'Company', id, data: { name: 'Заново' } }]);
  assert.deepEqual(row('Company', id).data, { name: 'Заново', organizationId: orgOf(owner) });
  // PATCH and DELETE of rows the server does not have do nothing and do not fail.
  const ghost = await write(server, owner.token, [
    { op: 'PATCH', table: 'Company', id: uuid(), data: { name: 'x' } },
    { op: 'DELETE', table: 'Company', id: uuid() },
  ]);
  assert.equal(ghost.status, 200);
  assert.equal(ghost.json.changed, 0);
});

test('whole-number floats become integers in integer columns; other numbers stay as sent', async () => {
  const id = uuid();
  // Raw text: JavaScript would print 40.0 as 40, while SQLite-backed clients send 40.0.
  const raw = `{"ops":[{"op":"PUT","table":"InvoiceItem","id":"${id}","data":{"name":"Строка","quantity":40.0,"price":1500.0}}]}`;
  const r = await call(server, '/api/powersync/write', { method: 'POST', token: owner.token, raw });
  assert.equal(r.status, 200);
  const op = server.sql(`SELECT data FROM op WHERE object_id = '${id}' AND op = 'PUT'`)[0].data;
  assert.match(op, /"quantity":40[,}]/);
  assert.match(op, /"price":1500\.0[,}]/);
  await write(server, owner.token, [{ op: 'PATCH', table: 'InvoiceItem', id, data: { quantity: 2.5, price: true } }]);
  assert.deepEqual(row('InvoiceItem', id).data, { name: 'Строка', quantity: 2.5, price: 1, organizationId: orgOf(owner) });
});

test('an identical upload replayed is applied once', async () => {
  const task = uuid();
  const body = [
    { op: 'PUT', table: 'Task', id: task, data: { title: 'Повторная отправка', status: 'TODO', assigneeIds: JSON.stringify([executor.user.id]) } },
    { op: 'PATCH', table: 'Task', id: task, data: { status: 'IN_REVIEW', updatedAt: '2026-01-01T00:00:00.000Z' } },
    { op: 'PUT', table: 'ChecklistItem', id: uuid(), data: { text: 'Пункт', taskId: task, order: 0 } },
  ];
  const notified = notificationsOf(executor.user.id).length;
  const first = await write(server, owner.token, body);
  assert.equal(first.status, 200);
  assert.equal(first.json.changed, 2);
  // A creation fires no rule, even when the same upload moves the new task on.
  assert.equal(notificationsOf(executor.user.id).length, notified);
  const once = snapshot();
  const second = await write(server, owner.token, body);
  assert.equal(second.status, 200);
  assert.equal(second.json.changed, 0);
  assert.deepEqual(snapshot(), once);

  // The same for an upload that changes an existing task's status: one rule run, one op.
  const move = [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'TODO' } }];
  const back = [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'IN_REVIEW' } }];
  await write(server, owner.token, move);
  const beforeBack = snapshot();
  await write(server, owner.token, back);
  const afterBack = snapshot();
  assert.equal(afterBack.notifications, beforeBack.notifications + 1);
  assert.equal(afterBack.ops.n, beforeBack.ops.n + 1);
  assert.equal((await write(server, owner.token, back)).json.changed, 0);
  assert.deepEqual(snapshot(), afterBack);
});

test('deleting a row removes its dependants in the same workspace, transitively', async () => {
  const project = uuid();
  const task = uuid();
  const subtask = uuid();
  const subChecklist = uuid();
  const ops = [
    { op: 'PUT', table: 'Project', id: project, data: { name: 'Удаляемый проект' } },
    { op: 'PUT', table: 'Task', id: task, data: { title: 'Задача', projectId: project } },
    { op: 'PUT', table: 'Task', id: subtask, data: { title: 'Подзадача', parentId: task } },
    { op: 'PUT', table: 'ChecklistItem', id: subChecklist, data: { text: 'Пункт подзадачи', taskId: subtask } },
  ];
  const dependants = [];
  for (const table of ['ChecklistItem', 'TaskComment', 'TaskReminder', 'TimeLog']) {
    const id = uuid();
    dependants.push([table, id]);
    ops.push({ op: 'PUT', table, id, data: { taskId: task } });
  }
  const deal = uuid();
  ops.push({ op: 'PUT', table: 'Deal', id: deal, data: { title: 'Сделка' } });
  for (const table of ['DealActivity', 'DealItem']) {
    const id = uuid();
    dependants.push([table, id]);
    ops.push({ op: 'PUT', table, id, data: { dealId: deal } });
  }
  const pipeline = uuid();
  const stage = uuid();
  const template = uuid();
  const templateItem = uuid();
  const invoice = uuid();
  const line = uuid();
  const payment = uuid();
  ops.push(
    { op: 'PUT', table: 'Pipeline', id: pipeline, data: { name: 'Воронка' } },
    { op: 'PUT', table: 'Stage', id: stage, data: { name: 'Стадия', pipelineId: pipeline } },
    { op: 'PUT', table: 'TaskTemplate', id: template, data: { name: 'Шаблон' } },
    { op: 'PUT', table: 'TaskTemplateItem', id: templateItem, data: { title: 'Пункт', templateId: template } },
    { op: 'PUT', table: 'Invoice', id: invoice, data: { number: 'СЧ-9' } },
    { op: 'PUT', table: 'InvoiceItem', id: line, data: { invoiceId: invoice } },
    { op: 'PUT', table: 'InvoicePayment', id: payment, data: { invoiceId: invoice } },
  );
  dependants.push(['Task', task], ['Task', subtask], ['ChecklistItem', subChecklist], ['Stage', stage],
    ['TaskTemplateItem', templateItem], ['InvoiceItem', line], ['InvoicePayment', payment]);
  assert.equal((await write(server, owner.token, ops)).status, 200);
  // A row of another workspace that points at the project must survive its deletion.
  const foreignTask = uuid();
  assert.equal((await write(server, other.token, [{ op: 'PUT', table: 'Task', id: foreignTask, data: { projectId: project } }])).status, 200);
  // An unrelated task in the same workspace survives too.
  const bystander = uuid();
  await write(server, owner.token, [{ op: 'PUT', table: 'Task', id: bystander, data: { title: 'Чужая', projectId: uuid() } }]);

  const r = await write(server, owner.token, ['Project', 'Deal', 'Pipeline', 'TaskTemplate', 'Invoice'].map((table) => ({
    op: 'DELETE', table, id: { Project: project, Deal: deal, Pipeline: pipeline, TaskTemplate: template, Invoice: invoice }[table],
  })));
  assert.equal(r.status, 200);
  for (const [table, id] of dependants) assert.equal(row(table, id).data, null, `${table} ${id} still there`);
  assert.notEqual(row('Task', foreignTask).data, null);
  assert.notEqual(row('Task', bystander).data, null);
  // A dependant changed in the same upload as its parent's deletion still goes with it.
  const parent = uuid();
  const child = uuid();
  await write(server, owner.token, [
    { op: 'PUT', table: 'Task', id: parent, data: { title: 'Родитель' } },
    { op: 'PUT', table: 'Task', id: child, data: { title: 'Ребёнок', parentId: parent } },
  ]);
  await write(server, owner.token, [
    { op: 'PATCH', table: 'Task', id: child, data: { title: 'Ребёнок, правка' } },
    { op: 'DELETE', table: 'Task', id: parent },
  ]);
  assert.equal(row('Task', child).data, null);

  // Each removal is a REMOVE op the clients receive.
  const removes = server.sql(`SELECT count(*) AS n FROM op WHERE op = 'REMOVE' AND object_id IN (${dependants.map(([, id]) => `'${id}'`).join(',')})`)[0].n;
  assert.equal(removes, dependants.length);
});

test('task status rules: trigger value, priorities, active flag, default and chosen recipient', async () => {
  const task = uuid();
  await write(server, owner.token, [
    { op: 'PUT', table: 'Task', id: task, data: { title: 'Проверка правил', status: 'IN_REVIEW', priority: 'LOW', assigneeIds: JSON.stringify([executor.user.id]) } },
  ]);
  // Creation fires nothing, even in a triggering status.
  assert.equal(notificationsOf(executor.user.id).filter((n) => n.link === `/tasks/${task}`).length, 0);

  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'TODO' } }]);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'IN_REVIEW' } }]);
  // "Задача на проверке": NOTIFY_USER to the default recipient, the task's first assignee.
  const mine = notificationsOf(executor.user.id).filter((n) => n.link === `/tasks/${task}`);
  assert.equal(mine.length, 1);
  assert.equal(mine[0].title, 'Задача «Проверка правил»: На проверке');

  // IN_PROGRESS has only an inactive ASSIGN_TASK rule: the assignees stay as they are.
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'IN_PROGRESS' } }]);
  assert.deepEqual(JSON.parse(row('Task', task).data.assigneeIds), [executor.user.id]);

  // DONE notifies the owner only for HIGH or URGENT tasks.
  const ownerBefore = notificationsOf(owner.user.id).length;
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'DONE' } }]);
  assert.equal(notificationsOf(owner.user.id).length, ownerBefore);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'TODO', priority: 'URGENT' } }]);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'DONE' } }]);
  assert.equal(notificationsOf(owner.user.id).length, ownerBefore + 1);
  assert.equal(notificationsOf(owner.user.id).at(-1).link, `/tasks/${task}`);

  // Switching the inactive rule on makes IN_PROGRESS add its user (the ADMIN) to the assignees.
  const rule = server.sql(`SELECT id FROM record WHERE tbl = 'AutomationRule' AND json_extract(data, '$.triggerValue') = 'IN_PROGRESS' AND organization_id = '${orgOf(owner)}'`)[0].id;
  await write(server, owner.token, [{ op: 'PATCH', table: 'AutomationRule', id: rule, data: { isActive: 1 } }]);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Task', id: task, data: { status: 'IN_PROGRESS' } }]);
  const admin = server.sql(`SELECT id FROM record WHERE tbl = 'User' AND json_extract(data, '$.role') = 'ADMIN' AND organization_id = '${orgOf(owner)}'`)[0].id;
  assert.deepEqual(JSON.parse(row('Task', task).data.assigneeIds), [admin, executor.user.id].sort());
  await write(server, owner.token, [{ op: 'PATCH', table: 'AutomationRule', id: rule, data: { isActive: 0 } }]);
});

test('deal stage rules: budget bounds, follow-up task with reminder, assignment on won', async () => {
  const org = orgOf(owner);
  const deal = uuid();
  const manager = server.sql(`SELECT id FROM record WHERE tbl = 'User' AND json_extract(data, '$.role') = 'MANAGER' AND organization_id = '${org}'`)[0].id;
  await write(server, owner.token, [
    { op: 'PUT', table: 'Deal', id: deal, data: { title: 'Сайт для пекарни', budget: 100000, ownerId: manager, stageId: stageId(org, 'Новый лид') } },
  ]);
  const ownerBefore = notificationsOf(owner.user.id).length;
  // "Крупная сделка на переговорах" needs a budget of at least 500 000.
  await write(server, owner.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { stageId: stageId(org, 'Переговоры') } }]);
  assert.equal(notificationsOf(owner.user.id).length, ownerBefore);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { budget: 750000.0, stageId: stageId(org, 'Квалификация') } }]);
  await write(server, owner.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { stageId: stageId(org, 'Переговоры') } }]);
  const big = notificationsOf(owner.user.id).slice(ownerBefore);
  assert.equal(big.length, 1);
  assert.equal(big[0].title, 'Сделка «Сайт для пекарни»: Переговоры');
  assert.equal(big[0].link, `/deals/${deal}`);

  // "Договор": a follow-up task for the default recipient (the deal's owner), due in 3 days.
  const started = Date.now();
  await write(server, owner.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { stageId: stageId(org, 'Договор') } }]);
  const followUps = server.sql(`SELECT id, data FROM record WHERE tbl = 'Task' AND json_extract(data, '$.description') LIKE '%/deals/${deal}%'`);
  assert.equal(followUps.length, 1);
  const followUp = JSON.parse(followUps[0].data);
  assert.equal(followUp.title, 'Проверить подписание договора');
  assert.deepEqual(JSON.parse(followUp.assigneeIds), [manager]);
  const due = Date.parse(followUp.dueDate) - started;
  assert.ok(Math.abs(due - 3 * 86400000) < 60000, `due in ${due} ms`);
  const reminders = server.sql(`SELECT data FROM record WHERE tbl = 'TaskReminder' AND json_extract(data, '$.taskId') = '${followUps[0].id}'`);
  assert.equal(reminders.length, 1);
  assert.equal(JSON.parse(reminders[0].data).remindAt, followUp.dueDate);

  // Won: the ADMIN named by the rule gets a kick-off task.
  await write(server, owner.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { stageId: stageId(org, 'Успешно') } }]);
  const kickoff = server.sql(`SELECT data FROM record WHERE tbl = 'Task' AND json_extract(data, '$.title') = 'Сделка «Сайт для пекарни»: Успешно'`);
  assert.equal(kickoff.length, 1);
  const admin = server.sql(`SELECT id FROM record WHERE tbl = 'User' AND json_extract(data, '$.role') = 'ADMIN' AND organization_id = '${org}'`)[0].id;
  assert.deepEqual(JSON.parse(JSON.parse(kickoff[0].data).assigneeIds), [admin]);
});

test('a rule resolves ids only inside its own workspace: a stage or member of another workspace lends nothing', async () => {
  // `other` is a MANAGER of the second workspace only; its rule names a stage and a user of the first.
  const foreignStage = stageId(orgOf(owner), 'Переговоры');
  const rule = uuid();
  const deal = uuid();
  assert.equal((await write(server, other.token, [
    { op: 'PUT', table: 'AutomationRule', id: rule, data: {
      name: 'Чужая стадия', isActive: 1, triggerType: 'DEAL_STAGE_CHANGED', triggerValue: foreignStage,
      actionType: 'NOTIFY_USER', actionUserId: owner.user.id } },
    { op: 'PUT', table: 'Deal', id: deal, data: { title: 'Проба', stageId: 'none' } },
  ])).status, 200);
  const ownerBefore = notificationsOf(owner.user.id).length;
  await write(server, other.token, [{ op: 'PATCH', table: 'Deal', id: deal, data: { stageId: foreignStage } }]);
  // The recipient named by the rule is not a member here: the default recipient (the OWNER of the
  // second workspace, who is the same account's other member) gets it, with the bare id as the name.
  const all = server.sql(`SELECT user_id, title FROM notification WHERE title LIKE 'Сделка «Проба»%'`);
  assert.equal(all.length, 1);
  assert.equal(all[0].title, `Сделка «Проба»: ${foreignStage}`);
  assert.notEqual(all[0].user_id, owner.user.id);
  assert.equal(notificationsOf(owner.user.id).length, ownerBefore);
});

test('oversized and invalid bodies are refused with 4xx and the server keeps serving', async () => {
  const small = await startServer({ demo: false, args: ['--max-body-bytes', '65536'] });
  try {
    const big = JSON.stringify({ ops: [{ op: 'PUT', table: 'Task', id: 'a', data: { title: 'x'.repeat(100000) } }] });
    const sized = await fetch(`${small.url}/api/powersync/write`, { method: 'POST', body: big, headers: { 'Content-Type': 'application/json' } });
    assert.equal(sized.status, 413);
    // The same without a length: a chunked request body.
    const chunks = new ReadableStream({
      start(controller) {
        for (let i = 0; i < 20; i++) controller.enqueue(new TextEncoder().encode('x'.repeat(10000)));
        controller.close();
      },
    });
    const chunked = await fetch(`${small.url}/api/desktop/login`, { method: 'POST', body: chunks, duplex: 'half' });
    assert.equal(chunked.status, 413);
    const garbage = await fetch(`${small.url}/api/desktop/login`, { method: 'POST', body: '\u0000\u00ff{{{' });
    assert.equal(garbage.status, 400);
    assert.ok(small.alive());
    const afterwards = await call(small, '/api/desktop/login', { method: 'POST', body: { email: 'a@b', password: 'c' } });
    assert.equal(afterwards.status, 401);
  } finally {
    await small.stop();
  }
});
