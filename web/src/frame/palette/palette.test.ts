// @vitest-environment jsdom
import { renderHook, waitFor } from '@testing-library/react';
import { createElement, type ReactNode } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { SECTION_BY_KEY } from '../sections';
import {
  emptyListText,
  moveSelection,
  paletteEntries,
  readRecents,
  recentsKey,
  recordRecent,
  indexAnswers,
  RECORD_KINDS,
  searchPattern,
  searchStatement,
  type PaletteCommand,
  type RecordKind,
  type SearchRow,
} from './palette.logic';
import { SEARCH_HEAD } from '../section';
import { paletteSearchStatement, searchStatementOf, splitResults, usePaletteSearch, type PaletteSearchRow } from './palette.queries';

const commands: PaletteCommand[] = [
  { id: 'new-task', label: 'Новая задача', keywords: 'создать добавить задача new task' },
  { id: 'new-deal', label: 'Новая сделка', keywords: 'создать добавить сделка new deal' },
  { id: 'nav-deals', label: 'Перейти: Сделки', keywords: 'Сделки' },
  { id: 'theme', label: 'Переключить тему', keywords: 'тема dark light светлая тёмная оформление' },
];

const row = (id: string, label: string | null, secondary: string | null = null): SearchRow => ({ id, label, secondary });
const keys = (entries: { key: string }[]) => entries.map((entry) => entry.key);

describe('palette list', () => {
  it.each<[string, string, string[]]>([
    ['a one-character query lists the matching commands only', 'ё', ['command:theme']],
    ['in any case', 'Ё', ['command:theme']],
    ['and nothing when no command matches', 'ы', []],
  ])('%s', (_case, query, expected) => {
    const results = { deals: [row('d-1', 'Старая сделка')] }; // results of an earlier, longer query
    expect(keys(paletteEntries(query, commands, [], results))).toEqual(expected);
  });

  it('commands match by label or keywords, ignoring case and blanks around', () => {
    expect(keys(paletteEntries('  DARK ', commands, [], {}))).toEqual(['command:theme']);
    expect(keys(paletteEntries('задача', commands, [], {}))).toEqual(['command:new-task']);
  });

  it('with no matching command, a short query asks for two characters and a long one says nothing was found', () => {
    expect(emptyListText('я')).toBe('Введите минимум 2 символа для поиска записей.');
    expect(emptyListText(' я ')).toBe('Введите минимум 2 символа для поиска записей.');
    expect(emptyListText('яя')).toBe('Ничего не найдено.');
  });

  it('an empty query lists the recent records of known kinds, then every command', () => {
    const recents = [
      { type: 'deals', id: 'd-1', label: 'Сайт' },
      { type: 'gadgets', id: 'g-1', label: 'Из другой версии' },
      { type: 'tasks', id: 't-1', label: 'Бриф' },
    ];
    expect(keys(paletteEntries('', commands, recents, {}))).toEqual([
      'recent:deals:d-1',
      'recent:tasks:t-1',
      'command:new-task',
      'command:new-deal',
      'command:nav-deals',
      'command:theme',
    ]);
  });

  it('records follow the matching commands, kind by kind in the fixed order, with "—" for an empty label', () => {
    const results: Partial<Record<RecordKind, SearchRow[]>> = {
      invoices: [row('i-1', 'СЧ-001', 'Кедр')],
      tasks: [row('t-1', 'Сделать макет')],
      deals: [row('d-1', 'Сделка с Кедром'), row('d-2', '')],
      contacts: [row('c-1', null, 'a@b.c')],
      leads: [row('l-1', 'Без имени')],
    };
    const entries = paletteEntries('сдел', commands, [], results);
    expect(keys(entries)).toEqual([
      'command:new-deal',
      'command:nav-deals',
      'record:deals:d-1',
      'record:deals:d-2',
      'record:leads:l-1',
      'record:contacts:c-1',
      'record:tasks:t-1',
      'record:invoices:i-1',
    ]);
    expect(entries.filter((entry) => entry.kind === 'record').map((entry) => entry.kind === 'record' && [entry.label, entry.secondary])).toEqual([
      ['Сделка с Кедром', null],
      ['—', null],
      ['Без имени', null],
      ['—', 'a@b.c'],
      ['Сделать макет', null],
      ['СЧ-001', 'Кедр'],
    ]);
  });

  it.each<[number, 1 | -1, number, number]>([
    [0, 1, 3, 1],
    [2, 1, 3, 2], // not past the last
    [0, -1, 3, 0], // not above the first
    [1, -1, 3, 0],
    [0, 1, 0, 0],
  ])('selection %i moved by %i in a list of %i is %i', (from, delta, length, to) => {
    expect(moveSelection(from, delta, length)).toBe(to);
  });

  it.each<[string, string | null]>([
    ['', null],
    ['a', null],
    ['  a  ', null],
    ['ab', '%ab%'],
    ['  Кедр ', '%Кедр%'],
    ['50%', '%50%%'],
  ])('the pattern of %j is %j', (query, pattern) => {
    expect(searchPattern(query)).toBe(pattern);
  });
});

describe('recent records', () => {
  beforeEach(() => localStorage.clear());

  it('opening the same record twice leaves it once, at the top', () => {
    recordRecent('org-1', { type: 'deals', id: 'd-1', label: 'Сайт' });
    recordRecent('org-1', { type: 'tasks', id: 't-1', label: 'Бриф' });
    recordRecent('org-1', { type: 'deals', id: 'd-1', label: 'Сайт (новое имя)' });
    expect(readRecents('org-1')).toEqual([
      { type: 'deals', id: 'd-1', label: 'Сайт (новое имя)' },
      { type: 'tasks', id: 't-1', label: 'Бриф' },
    ]);
    // The same id under another kind is another record.
    recordRecent('org-1', { type: 'tasks', id: 'd-1', label: 'Задача' });
    expect(readRecents('org-1')).toHaveLength(3);
  });

  it('a ninth distinct record pushes out the oldest', () => {
    for (let i = 1; i <= 9; i++) recordRecent('org-1', { type: 'deals', id: `d-${i}`, label: `Сделка ${i}` });
    expect(readRecents('org-1').map((recent) => recent.id)).toEqual(['d-9', 'd-8', 'd-7', 'd-6', 'd-5', 'd-4', 'd-3', 'd-2']);
    expect(JSON.parse(localStorage.getItem('velmora.recents.org-1') ?? '[]')).toHaveLength(8);
  });

  it('the recent records of one workspace do not appear in another, and without a workspace nothing is kept', () => {
    recordRecent('org-1', { type: 'deals', id: 'd-1', label: 'Сайт' });
    expect(readRecents('org-2')).toEqual([]);
    expect(recordRecent(null, { type: 'deals', id: 'd-2', label: 'x' })).toEqual([]);
    expect(readRecents(null)).toEqual([]);
    expect(Object.keys(localStorage)).toEqual(['velmora.recents.org-1']);
  });

  it.each<[string, string]>([
    ['text that is not JSON', '[{"type":'],
    ['a JSON object', '{"type":"deals","id":"d-1"}'],
    ['a JSON number', '42'],
  ])('a stored value that is %s reads as none', (_case, stored) => {
    localStorage.setItem(recentsKey('org-1'), stored);
    expect(readRecents('org-1')).toEqual([]);
    recordRecent('org-1', { type: 'deals', id: 'd-1', label: 'Сайт' });
    expect(readRecents('org-1')).toEqual([{ type: 'deals', id: 'd-1', label: 'Сайт' }]);
  });

  it('entries without a text id are dropped and a missing label reads as empty', () => {
    localStorage.setItem(recentsKey('org-1'), JSON.stringify([{ type: 'deals', id: 7 }, null, { type: 'leads', id: 'l-1' }]));
    expect(readRecents('org-1')).toEqual([{ type: 'leads', id: 'l-1', label: '' }]);
  });
});

describe('record searches on the local database', () => {
  let host: HostTransport;
  let db: Database;
  const search = (kind: RecordKind, query: string) => {
    const { sql, params } = searchStatementOf(kind, searchPattern(query));
    return db.getAll<SearchRow>(sql, params);
  };

  beforeAll(async () => {
    host = startStoreHost();
    db = openDatabase('palette.db', appSchema, { transport: host });
    await db.writeTransaction(async (tx) => {
      const insert = (sql: string, values: (string | number | null)[]) => tx.execute(sql, values);
      for (let i = 1; i <= 7; i++) {
        await insert('INSERT INTO "Deal" (id, title, "updatedAt", "closedAt") VALUES (?, ?, ?, ?)', [`d-${i}`, `Сайт ${i}`, `2025-01-0${i}T00:00:00.000Z`, null]);
      }
      await insert('INSERT INTO "Deal" (id, title, "updatedAt", "closedAt") VALUES (?, ?, ?, ?)', ['d-closed', 'Сайт закрытый', '2025-02-01T00:00:00.000Z', '2025-02-01T00:00:00.000Z']);
      await insert('INSERT INTO "Lead" (id, name, email, phone, "createdAt") VALUES (?, ?, ?, ?, ?)', ['l-1', null, null, '+7 900 111', '2025-01-01T00:00:00.000Z']);
      await insert('INSERT INTO "Lead" (id, name, email, phone, "createdAt") VALUES (?, ?, ?, ?, ?)', ['l-2', null, 'lead@kedr.ru', '+7 900 222', '2025-01-02T00:00:00.000Z']);
      await insert('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', ['c-1', 'бета', 'IT']);
      await insert('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', ['c-2', 'Альфа', 'Веб-студия IT']);
      await insert('INSERT INTO "Contact" (id, "firstName", "lastName", email) VALUES (?, ?, ?, ?)', ['k-1', 'Ольга', null, 'olga@kedr.ru']);
      await insert('INSERT INTO "Contact" (id, "firstName", "lastName", email) VALUES (?, ?, ?, ?)', ['k-2', null, 'Безымянный', 'kedr@kedr.ru']);
      await insert('INSERT INTO "Contact" (id, "firstName", "lastName", email) VALUES (?, ?, ?, ?)', ['k-3', 'анна', 'Кедрова', null]);
      await insert('INSERT INTO "Invoice" (id, number, "companyId", "issueDate") VALUES (?, ?, ?, ?)', ['i-1', 'INV-10', 'c-2', '2025-01-01']);
      await insert('INSERT INTO "Invoice" (id, number, "companyId", "issueDate") VALUES (?, ?, ?, ?)', ['i-2', 'INV-11', 'c-gone', '2025-02-01']);
      await insert('INSERT INTO "Project" (id, name, status, "createdAt") VALUES (?, ?, ?, ?)', ['p-1', 'Сайт Кедра', 'ACTIVE', '2025-01-01']);
      await insert('INSERT INTO "Task" (id, title, "updatedAt") VALUES (?, ?, ?)', ['t-1', '100% готово', '2025-01-01']);
      await insert('INSERT INTO "Task" (id, title, "updatedAt") VALUES (?, ?, ?)', ['t-2', '1000 строк', '2025-01-02']);
    });
  });
  afterAll(async () => host.close());

  it('finds open deals only, newest first, at most five', async () => {
    expect((await search('deals', 'Сайт')).map((found) => found.id)).toEqual(['d-7', 'd-6', 'd-5', 'd-4', 'd-3']);
  });

  it('a lead without name and e-mail is listed as "Без имени"; one with an e-mail by its e-mail', async () => {
    expect(await search('leads', '+7 900')).toEqual([row('l-2', 'lead@kedr.ru', 'lead@kedr.ru'), row('l-1', 'Без имени', null)]);
  });

  it('companies by name or industry, in name order without regard to case', async () => {
    expect(await search('companies', 'it')).toEqual([row('c-2', 'Альфа', 'Веб-студия IT'), row('c-1', 'бета', 'IT')]);
  });

  it('contacts: first and last name trimmed, none without a first name', async () => {
    expect(await search('contacts', 'kedr')).toEqual([row('k-2', null, 'kedr@kedr.ru'), row('k-1', 'Ольга', 'olga@kedr.ru')]);
    expect(await search('contacts', 'Кедрова')).toEqual([row('k-3', 'анна Кедрова', null)]);
  });

  it('invoices carry their company name, when the company is there', async () => {
    expect(await search('invoices', 'INV')).toEqual([row('i-2', 'INV-11', null), row('i-1', 'INV-10', 'Альфа')]);
  });

  it('letter case is ignored for Cyrillic as for Latin', async () => {
    expect(await search('contacts', 'АННА')).toEqual([row('k-3', 'анна Кедрова', null)]);
    expect(await search('companies', 'альфа')).toEqual([row('c-2', 'Альфа', 'Веб-студия IT')]);
    expect((await search('deals', 'сайт закрытый')).map((found) => found.id)).toEqual([]); // closed deals stay out
  });

  it('projects carry their status code', async () => {
    expect(await search('projects', 'Кедр')).toEqual([row('p-1', 'Сайт Кедра', 'ACTIVE')]);
  });

  it("keeps the previous text's results listed until the new text's answer, and none once the text is too short", async () => {
    const wrapper = ({ children }: { children: ReactNode }) => createElement(DatabaseProvider, { database: db, children });
    const ids = (results: ReturnType<typeof usePaletteSearch>) =>
      Object.fromEntries(Object.entries(results).map(([kind, rows]) => [kind, rows?.map((found) => found.id)]));
    const { result, rerender } = renderHook(({ pattern }: { pattern: string | null }) => usePaletteSearch(pattern), {
      wrapper,
      initialProps: { pattern: searchPattern('сайт') },
    });
    const site = { deals: ['d-7', 'd-6', 'd-5', 'd-4', 'd-3'], projects: ['p-1'] };
    await waitFor(() => expect(ids(result.current)).toEqual(site));

    rerender({ pattern: searchPattern('кедр') });
    expect(ids(result.current)).toEqual(site); // asked, not yet answered
    await waitFor(() => expect(ids(result.current)).toEqual({ projects: ['p-1'], contacts: ['k-3'] }));

    rerender({ pattern: searchPattern('с') });
    expect(result.current).toEqual({});
    rerender({ pattern: searchPattern('са') }); // nothing from before the short text
    expect(result.current).toEqual({});
    await waitFor(() => expect(ids(result.current).deals).toHaveLength(5));
  });

  it('"%" typed by the user is a wildcard, and a one-character query matches nothing', async () => {
    expect((await search('tasks', '0%г')).map((found) => found.id)).toEqual(['t-1']);
    expect((await search('tasks', '1')).map((found) => found.id)).toEqual([]);
    // ...without reading any table: the palette opens with an empty query and stays watched
    expect(RECORD_KINDS.filter((kind) => /\bFROM\b/i.test(searchStatementOf(kind, searchPattern(' 1 ')).sql))).toEqual([]);
  });
});

describe('record searches through the search index', () => {
  let host: HostTransport;
  let db: Database;
  // Texts in every letter case, ё beside е, Latin, two-letter words, LIKE wildcards, quotes and
  // FTS5 syntax, cycled through the searched columns so that every search has hits and ties.
  const TEXTS = ['Иван Петров', 'ИВАН', 'иван', 'Ёлка', 'елка', 'ЕЛКА и ёж', 'Smith & Co', 'SMITH', 'ab', 'Ян', '50% скидка', 'a_b',
    "O'Brien", 'say "hi" AND OR NEAR(x)', 'СЧ-2026-001', '+7 900 111-22-33', 'x*y', 'ёё', null];
  const TYPED = ['иван', 'ИВАН', 'Иван', 'ёлка', 'елка', 'ЁЛ', 'ел', 'smith', 'Smi', 'ab', 'ян', 'ИВ', '50%', 'a_b', '_b', "o'b", '"hi"',
    '"', '" OR "', 'and or', 'near(x)', 'сч-2026', '900', 'x*', '*y', '%', 'ка', '%%', 'нет такого', 'и'];
  const text = (i: number) => TEXTS[i % TEXTS.length];
  const day = (i: number) => `2025-01-1${i % 4}T00:00:00.000Z`; // ties, broken by id

  beforeAll(async () => {
    host = startStoreHost();
    db = openDatabase('palette-index.db', appSchema, { transport: host });
    await db.writeTransaction(async (tx) => {
      for (let i = 0; i < 40; i++) {
        const id = String(i).padStart(2, '0');
        await tx.execute('INSERT INTO "Deal" (id, title, "updatedAt", "closedAt") VALUES (?, ?, ?, ?)', [`d${id}`, text(i), day(i), i % 5 === 0 ? day(i) : null]);
        await tx.execute('INSERT INTO "Lead" (id, name, email, phone, "createdAt") VALUES (?, ?, ?, ?, ?)', [`l${id}`, text(i), text(i + 3), text(i + 7), day(i)]);
        await tx.execute('INSERT INTO "Project" (id, name, status, "createdAt") VALUES (?, ?, ?, ?)', [`p${id}`, text(i), 'ACTIVE', day(i)]);
        await tx.execute('INSERT INTO "Task" (id, title, "updatedAt") VALUES (?, ?, ?)', [`t${id}`, text(i + 1), day(i)]);
        await tx.execute('INSERT INTO "Company" (id, name, industry) VALUES (?, ?, ?)', [`c${id}`, text(i + 2), text(i + 5)]);
        await tx.execute('INSERT INTO "Contact" (id, "firstName", "lastName", email, phone) VALUES (?, ?, ?, ?, ?)', [`k${id}`, text(i), text(i + 1), text(i + 4), text(i + 9)]);
        await tx.execute('INSERT INTO "Invoice" (id, number, "companyId", "issueDate") VALUES (?, ?, ?, ?)', [`i${id}`, text(i + 6), `c${id}`, day(i)]);
      }
    });
  });
  afterAll(async () => host.close());

  /** Every typed text through both statements of every section: the same rows in the same order. */
  async function expectIndexedAsLike(): Promise<void> {
    let indexed = 0;
    let found = 0;
    for (const kind of RECORD_KINDS) {
      const search = SECTION_BY_KEY[kind].search;
      if (!search?.indexed) throw new Error(`${kind} has no indexed search`);
      for (const typed of TYPED) {
        const pattern = searchPattern(typed);
        const { sql, params } = searchStatementOf(kind, pattern);
        if (pattern === null || sql !== search.indexed) continue;
        const like = searchStatement({ ...search, indexed: undefined }, pattern);
        const byLike = await db.getAll<SearchRow>(like.sql, like.params);
        expect(await db.getAll<SearchRow>(sql, params), `${kind}: ${typed}`).toEqual(byLike);
        indexed += 1;
        found += byLike.length;
      }
    }
    expect(indexed).toBeGreaterThan(RECORD_KINDS.length * 20);
    expect(found).toBeGreaterThan(200);
  }

  it('finds what LIKE finds, in the same order, before and after rows change', async () => {
    await expectIndexedAsLike();
    await db.writeTransaction(async (tx) => {
      await tx.execute(`UPDATE "Deal" SET title = 'ёлка ИВАНА' WHERE id IN ('d01', 'd02', 'd03')`);
      await tx.execute(`UPDATE "Contact" SET email = NULL, "firstName" = 'Ян' WHERE id >= 'k30'`);
      await tx.execute(`DELETE FROM "Task" WHERE id < 't10'`);
      await tx.execute(`DELETE FROM "Company" WHERE id LIKE 'c1%'`);
      await tx.execute(`UPDATE "Lead" SET phone = 'иван', "createdAt" = '2030-01-01' WHERE id = 'l05'`);
      await tx.execute(`INSERT INTO "Invoice" (id, number, "issueDate") VALUES ('i99', 'ИВАН-AB', '2030-01-01')`);
    });
    await expectIndexedAsLike();
  });

  it("the palette's one statement finds what each kind's own search finds, kind by kind, in order", async () => {
    let found = 0;
    for (const typed of [...TYPED, 'а']) {
      const pattern = searchPattern(typed);
      const expected: Partial<Record<RecordKind, SearchRow[]>> = {};
      for (const kind of RECORD_KINDS) {
        const { sql, params } = searchStatementOf(kind, pattern);
        const rows = await db.getAll<SearchRow>(sql, params);
        if (rows.length) expected[kind] = rows;
        found += rows.length;
      }
      const { sql, params } = paletteSearchStatement(pattern);
      expect(splitResults(await db.getAll<PaletteSearchRow>(sql, params)), typed).toEqual(expected);
    }
    expect(found).toBeGreaterThan(200);
    expect(paletteSearchStatement(searchPattern('и')).sql).not.toMatch(/\bFROM\b/i); // too short: reads no table
  });

  it('the palette and the store agree on which patterns the index answers', async () => {
    for (const typed of [...TYPED, 'а', 'аб', ' аб ', 'ё', '😀', '😀x', '']) {
      const pattern = searchPattern(typed);
      if (pattern === null) continue; // too short: the palette searches nothing
      const [match] = await db.getAll<{ m: string | null }>('SELECT velmora_search(?) AS m', [pattern]);
      expect(match.m !== null, `${typed} → ${pattern}`).toBe(indexAnswers(pattern));
    }
  });
});

describe('record searches that read the first rows in order before the index', () => {
  let host: HostTransport;
  let db: Database;
  // More rows than a search reads in order before it turns to the index. Row p stands p-th in
  // every search's order (its date falls with p, its contact name rises with p; ties of two
  // broken by id), and the last four have no date (NULL or ''), which sorts them last.
  const N = SEARCH_HEAD + 20;
  const MARKS: Record<string, number[]> = {
    // four among the rows read first and more after them: the answer spans both
    четыре: [3, 50, SEARCH_HEAD - 3, SEARCH_HEAD - 1, SEARCH_HEAD, SEARCH_HEAD + 1, SEARCH_HEAD + 10],
    // five among them: answered from them alone
    пять: [0, 20, 40, 60, SEARCH_HEAD - 1, SEARCH_HEAD + 5],
    // around the edge, and among the undated rows at the end
    край: [SEARCH_HEAD - 2, SEARCH_HEAD - 1, SEARCH_HEAD, SEARCH_HEAD + 1, SEARCH_HEAD + 2],
    хвост: [SEARCH_HEAD, N - 4, N - 3, N - 2, N - 1],
  };
  const TYPED = ['всё', 'ВСЁ', 'вс', 'четыре', 'пять', 'край', 'хвост', 'ёт', 'нет такого'];
  const textAt = (p: number) => ['всё', ...Object.entries(MARKS).filter(([, at]) => at.includes(p)).map(([mark]) => mark)].join(' ');
  const id = (p: number) => String(Math.floor(p / 2) * 2 + (1 - (p % 2))).padStart(3, '0'); // pairs in reverse
  const date = (p: number) => (p >= N - 2 ? null : p >= N - 4 ? '' : `2025-${String(12 - Math.floor(p / 40)).padStart(2, '0')}-${String(28 - Math.floor((p % 40) / 2) % 28).padStart(2, '0')}`);

  beforeAll(async () => {
    host = startStoreHost();
    db = openDatabase('palette-head.db', appSchema, { transport: host });
    await db.writeTransaction(async (tx) => {
      for (let p = 0; p < N; p++) {
        const text = textAt(p);
        await tx.execute('INSERT INTO "Deal" (id, title, "updatedAt", "closedAt") VALUES (?, ?, ?, ?)', [`d${id(p)}`, text, date(p), p % 7 === 3 ? '2025-01-01' : null]);
        await tx.execute('INSERT INTO "Lead" (id, name, email, "createdAt") VALUES (?, ?, ?, ?)', [`l${id(p)}`, p % 3 ? text : null, p % 3 ? null : text, date(p)]);
        await tx.execute('INSERT INTO "Task" (id, title, "updatedAt") VALUES (?, ?, ?)', [`t${id(p)}`, text, date(p)]);
        await tx.execute('INSERT INTO "Invoice" (id, number, "issueDate") VALUES (?, ?, ?)', [`i${id(p)}`, text, date(p)]);
        const name = p < 3 ? null : `${p % 2 ? 'name' : 'NAME'} ${String(Math.floor(p / 2)).padStart(3, '0')}`;
        await tx.execute('INSERT INTO "Contact" (id, "firstName", "lastName", email) VALUES (?, ?, ?, ?)', [`k${id(p)}`, name, p % 2 ? text : null, p % 2 ? null : text]);
      }
    });
  });
  afterAll(async () => host.close());

  it('finds what LIKE finds, in the same order, whether the first rows hold five or not', async () => {
    let compared = 0;
    for (const kind of ['deals', 'leads', 'tasks', 'invoices', 'contacts'] as const) {
      const search = SECTION_BY_KEY[kind].search!;
      for (const typed of TYPED) {
        const pattern = searchPattern(typed)!;
        const { sql, params } = searchStatementOf(kind, pattern);
        expect(sql).toBe(search.indexed);
        const like = searchStatement({ ...search, indexed: undefined }, pattern);
        const byLike = await db.getAll<SearchRow>(like.sql, like.params);
        expect(await db.getAll<SearchRow>(sql, params), `${kind}: ${typed}`).toEqual(byLike);
        compared += byLike.length;
      }
    }
    expect(compared).toBeGreaterThan(5 * 5 * 6);
  });
});
