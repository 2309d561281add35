import { describe, expect, it } from 'vitest';
import { autoColumnChoice, buildCsv, buildImportRecords, escapeCsvCell, headerCaption, parseCsv, parseCsvRows, type CsvColumn } from './csv';

const BOM = '\uFEFF';

describe('CSV export', () => {
  it.each([
    ['a decimal with a comma is quoted', '1,5', '"1,5"'],
    ['a semicolon is quoted although the delimiter is a comma', 'a;b', '"a;b"'],
    ['an inner double quote is doubled', 'ООО "Ромашка"', '"ООО ""Ромашка"""'],
    ['a line feed is quoted', 'строка 1\nстрока 2', '"строка 1\nстрока 2"'],
    ['plain text stays as it is', 'Иван Петров', 'Иван Петров'],
    ['a missing value is empty', undefined, ''],
    ['null is empty', null, ''],
    ['a number is written as text', 42.5, '42.5'],
    ['zero is not treated as missing', 0, '0'],
  ])('%s', (_case, value, expected) => {
    expect(escapeCsvCell(value)).toBe(expected);
  });

  it('writes the mark, the header, and rows joined by line feeds with none after the last', () => {
    const columns = [
      { key: 'name', label: 'Название' },
      { key: 'amount', label: 'Сумма' },
    ];
    expect(buildCsv(columns, [{ name: 'Альфа', amount: 10 }, { name: 'Бета' }])).toBe(`${BOM}Название,Сумма\nАльфа,10\nБета,`);
  });

  it('an export with no rows holds the mark, the header line and a line feed', () => {
    expect(buildCsv([{ key: 'a', label: 'A' }], [])).toBe(`${BOM}A\n`);
  });
});

describe('CSV reading', () => {
  it.each<[string, string, string[][]]>([
    ['a semicolon file with a byte order mark, as a Russian spreadsheet saves it', `${BOM}Имя;Сумма\nИван;1,5\n`, [['Имя', 'Сумма'], ['Иван', '1,5']]],
    ['a tie of commas and semicolons means comma', 'a;b,c\n1;2,3', [['a;b', 'c'], ['1;2', '3']]],
    ['a quoted field spanning two lines stays one field', 'a,b\n"line 1\nline 2",x', [['a', 'b'], ['line 1\nline 2', 'x']]],
    ['doubled quotes inside quotes give one quote', 'a\n"say ""hi"""', [['a'], ['say "hi"']]],
    ['a quote in the middle of a field starts a quoted part', 'a\nab"c,d"e', [['a'], ['abc,de']]],
    ['carriage returns outside quotes are dropped', 'a,b\r\n1,2\r\n', [['a', 'b'], ['1', '2']]],
    ['a carriage return inside quotes is kept', 'a\n"x\r\ny"', [['a'], ['x\r\ny']]],
    ['rows of blank cells are dropped', 'a,b\n , \n\n1,2', [['a', 'b'], ['1', '2']]],
    ['a last row without a line feed is kept', 'a\n1', [['a'], ['1']]],
    ['a trailing empty field after a delimiter is kept', 'a,b\n1,', [['a', 'b'], ['1', '']]],
    ['only the first mark is removed', `${BOM}${BOM}a`, [[`${BOM}a`]]],
    ['an empty file has no rows', '', []],
    ['a file of blank lines has no rows', '\n \n\r\n', []],
  ])('%s', (_case, text, expected) => {
    expect(parseCsvRows(text)).toEqual(expected);
  });

  it('trims the header cells but leaves data cells as read', () => {
    expect(parseCsv(' Имя , Почта \n Иван , a@b.ru ')).toEqual({ headers: ['Имя', 'Почта'], rows: [[' Иван ', ' a@b.ru ']] });
    expect(parseCsv('\n\n')).toBeNull();
  });
});

describe('automatic column choice', () => {
  const fields = [
    { key: 'name', label: 'Название' },
    { key: 'email', label: 'Почта' },
    { key: 'phone', label: 'Телефон' },
  ];

  it('matches by key, by label, and by containment either way; the first header wins', () => {
    expect(autoColumnChoice(['Название компании', 'E-mail', 'Телефон', 'Телефон 2'], fields)).toEqual({ name: '0', email: '1', phone: '2' });
    // "Тел" is contained in the label "Телефон".
    expect(autoColumnChoice(['Тел.'], fields)).toEqual({ name: '-1', email: '-1', phone: '0' });
  });

  it('an empty header is offered as "Колонка 1" and chosen for no field', () => {
    const headers = ['', 'Почта'];
    expect(autoColumnChoice(headers, fields)).toEqual({ name: '-1', email: '1', phone: '-1' });
    expect(headers.map(headerCaption)).toEqual(['Колонка 1', 'Почта']);
  });

  it('removes ё and punctuation before comparing', () => {
    expect(autoColumnChoice(['Счёт №'], [{ key: 'account', label: 'Счт' }])).toEqual({ account: '0' });
    expect(autoColumnChoice(['---'], [{ key: 'x', label: '?' }])).toEqual({ x: '-1' });
  });

  it('builds one trimmed record per row, empty for skipped columns and short rows', () => {
    const records = buildImportRecords([[' Альфа ', 'a@b.ru'], ['Бета']], fields, { name: '0', email: '1', phone: '-1' });
    expect(records).toEqual([
      { name: 'Альфа', email: 'a@b.ru', phone: '' },
      { name: 'Бета', email: '', phone: '' },
    ]);
  });
});

// A small deterministic generator, so a failure names the seed that reproduces it.
function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  return { next, pick };
}

// Everything a cell may hold except a lone carriage return, which export leaves unquoted and
// import drops by design.
const ALPHABET = ['a', 'Я', 'ё', ' ', ',', ';', '"', '\n', '\r\n', '1', '.', '\t', '€', '😀', 'x'];

describe('export then import', () => {
  it('gives back the rows for many generated tables', () => {
    for (let seed = 1; seed <= 400; seed += 1) {
      const random = generator(seed);
      const text = (maxLength: number) => Array.from({ length: Math.floor(random.next() * (maxLength + 1)) }, () => random.pick(ALPHABET)).join('');
      const columnCount = 1 + Math.floor(random.next() * 4);
      // Labels are the application's own texts: no semicolons, which would sway the delimiter guess.
      const columns: CsvColumn[] = Array.from({ length: columnCount }, (_, index) => ({ key: `k${index}`, label: `Колонка, ${index}${random.pick(['', ' "x"', ' a'])}` }));
      const rows = Array.from({ length: Math.floor(random.next() * 6) }, () => {
        const row: Record<string, unknown> = {};
        for (const column of columns) row[column.key] = random.pick([null, undefined, 7, -0.5, text(8), text(3)]);
        // A row of blank cells would be dropped on import; give each row one visible character.
        row[columns[0].key] = `${String(row[columns[0].key] ?? '')}z`;
        return row;
      });

      const parsed = parseCsv(buildCsv(columns, rows));
      const expected = rows.map((row) => columns.map((column) => (row[column.key] === null || row[column.key] === undefined ? '' : String(row[column.key]))));
      expect({ seed, headers: parsed?.headers, rows: parsed?.rows }).toEqual({ seed, headers: columns.map((column) => column.label), rows: expected });
    }
  });
});
