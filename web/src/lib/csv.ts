// CSV as the sections export and import it. Export always writes commas, a byte order mark and
// line feeds; import also accepts what a spreadsheet in the Russian locale saves (semicolons).

const BYTE_ORDER_MARK = '\uFEFF';

export interface CsvColumn {
  key: string;
  label: string;
}

/** A field an import fills: the record key and the label it is shown (and matched) by. */
export type CsvField = CsvColumn;

export type CsvRow = Readonly<Record<string, unknown>>;

/** A cell as export writes it: quoted when it holds a quote, comma, line feed or semicolon. */
export function escapeCsvCell(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  // The semicolon is quoted too, so that a spreadsheet that guesses ";" still sees one cell.
  if (/[",\n;]/.test(text)) return `"${text.replaceAll('"', '""')}"`;
  return text;
}

/** The whole file: byte order mark, header line, then the rows, with no line feed after the last. */
export function buildCsv(columns: readonly CsvColumn[], rows: readonly CsvRow[]): string {
  const header = columns.map((column) => escapeCsvCell(column.label)).join(',');
  const lines = rows.map((row) => columns.map((column) => escapeCsvCell(row[column.key])).join(','));
  return `${BYTE_ORDER_MARK}${header}\n${lines.join('\n')}`;
}

/** The delimiter of a file: ";" when its first line has more semicolons than commas. */
export function detectDelimiter(text: string): ',' | ';' {
  const end = text.indexOf('\n');
  const firstLine = end === -1 ? text : text.slice(0, end);
  let commas = 0;
  let semicolons = 0;
  for (const character of firstLine) {
    if (character === ',') commas += 1;
    else if (character === ';') semicolons += 1;
  }
  return semicolons > commas ? ';' : ',';
}

/** All rows of a file as cells, rows whose cells are all blank left out. */
export function parseCsvRows(input: string): string[][] {
  const text = input.startsWith(BYTE_ORDER_MARK) ? input.slice(1) : input;
  const delimiter = detectDelimiter(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let inQuotes = false;

  for (let index = 0; index < text.length; index += 1) {
    const character = text[index];
    if (inQuotes) {
      if (character === '"') {
        if (text[index + 1] === '"') {
          field += '"';
          index += 1;
        } else {
          inQuotes = false;
        }
      } else {
        field += character;
      }
    } else if (character === '"') {
      inQuotes = true;
    } else if (character === delimiter) {
      row.push(field);
      field = '';
    } else if (character === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else if (character !== '\r') {
      field += character;
    }
  }
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  return rows.filter((cells) => cells.some((cell) => cell.trim() !== ''));
}

export interface ParsedCsv {
  /** The first non-blank row, each cell trimmed. */
  headers: string[];
  /** The rows after it, cells as read. */
  rows: string[][];
}

/** Header and data rows of a file, or null when it has no rows at all. */
export function parseCsv(input: string): ParsedCsv | null {
  const [first, ...rows] = parseCsvRows(input);
  if (!first) return null;
  return { headers: first.map((cell) => cell.trim()), rows };
}

/** Lower case, then only Latin a–z, Cyrillic а–я and digits (so "ё" goes too). */
export function normalizeHeader(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9а-я]/g, '');
}

/** The value of a column choice that imports nothing. */
export const SKIP_COLUMN = '-1';

/**
 * The column each field is read from, as the drop-down values of the import dialog: the index of
 * the first header that matches the field's key or label (equal, or one containing the other),
 * or SKIP_COLUMN.
 */
export function autoColumnChoice(headers: readonly string[], fields: readonly CsvField[]): Record<string, string> {
  const normalizedHeaders = headers.map(normalizeHeader);
  const choice: Record<string, string> = {};
  for (const field of fields) {
    const key = normalizeHeader(field.key);
    const label = normalizeHeader(field.label);
    const index = normalizedHeaders.findIndex(
      (header) =>
        header !== '' &&
        (header === key ||
          header === label ||
          // A label of punctuation only would otherwise be "contained" in every header.
          (label !== '' && (header.includes(label) || label.includes(header)))),
    );
    choice[field.key] = index === -1 ? SKIP_COLUMN : String(index);
  }
  return choice;
}

/** The records handed to a section's import: every field a trimmed text, empty when not chosen. */
export function buildImportRecords(
  rows: readonly (readonly string[])[],
  fields: readonly CsvField[],
  choice: Readonly<Record<string, string>>,
): Record<string, string>[] {
  return rows.map((row) => {
    const record: Record<string, string> = {};
    for (const field of fields) {
      const index = Number(choice[field.key] ?? SKIP_COLUMN);
      record[field.key] = Number.isInteger(index) && index >= 0 && index < row.length ? row[index].trim() : '';
    }
    return record;
  });
}

/** How a header cell is offered in the column list: its text, or "Колонка {n}" when empty. */
export function headerCaption(header: string, index: number): string {
  return header === '' ? `Колонка ${index + 1}` : header;
}
