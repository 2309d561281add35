// The schema of the synchronised tables, from the one schema file of the repository, checked
// once at start-up so that the rest of the page can rely on its types.

import schemaFile from '../../../schema/tables.json';
import type { ColumnType, Schema } from '../bridge/db';

const COLUMN_TYPES: readonly string[] = ['text', 'integer', 'real'] satisfies ColumnType[];

function isColumnType(type: string): type is ColumnType {
  return COLUMN_TYPES.includes(type);
}

function checked(file: typeof schemaFile): Schema {
  return {
    tables: file.tables.map((table) => ({
      name: table.name,
      columns: table.columns.map((column) => {
        if (!isColumnType(column.type)) throw new Error(`schema: ${table.name}.${column.name} has type ${column.type}`);
        return { name: column.name, type: column.type };
      }),
      indexes: table.indexes.map((index) => ({ name: index.name, columns: [...index.columns] })),
    })),
  };
}

export const appSchema: Schema = checked(schemaFile);
