// @vitest-environment jsdom
// The search select over a table of 300 companies in the real store: it shows the chosen label,
// reads only the first matches (never the table), narrows by the typed text, and gives ids or null.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { DbOp, DbOps, DbTransport } from '../../bridge/db';
import { startStoreHost, type HostTransport } from '../../bridge/dbHostTransport';
import { openDatabase, type Database } from '../../store/database';
import { DatabaseProvider } from '../../store/databaseContext';
import { appSchema } from '../../store/databaseSchema';
import { SearchSelect, containsLike } from './SearchSelect';

beforeAll(() => {
  configure({ asyncUtilTimeout: 10_000 });
});
afterEach(cleanup);

const options = (text: string) => ({
  sql: `SELECT id AS value, name AS label FROM "Company" WHERE ? = '' OR name LIKE ? ESCAPE '\\' ORDER BY name, id`,
  params: [text, containsLike(text)],
});
const LABEL_SQL = 'SELECT name AS label FROM "Company" WHERE id = ?';

describe('the search select', () => {
  let host: HostTransport;
  let db: Database;
  const answers: { sql: string; rows: number }[] = [];

  beforeAll(async () => {
    host = startStoreHost();
    const transport: DbTransport = {
      async call<Op extends DbOp>(op: Op, args: DbOps[Op]['args']) {
        const result = await host.call(op, args);
        if (op === 'getAll' && 'sql' in args) answers.push({ sql: args.sql, rows: (result as { count?: number; rows: unknown[] }).count ?? (result as { rows: unknown[] }).rows.length });
        return result;
      },
      onTablesChanged: (handler) => host.onTablesChanged(handler),
    };
    db = openDatabase('search-select.db', appSchema, { transport });
    await db.writeTransaction(async (tx) => {
      for (let index = 0; index < 300; index += 1) {
        const number = String(index).padStart(3, '0');
        await tx.execute('INSERT INTO "Company"(id, name) VALUES (?, ?)', [`c${number}`, index === 7 ? 'Кедр_100%' : `Компания ${number}`]);
      }
    });
  });
  afterAll(async () => {
    await host.close();
  });

  function Picker({ initial }: { initial: string | null }) {
    const [value, setValue] = useState<string | null>(initial);
    return (
      <DatabaseProvider database={db}>
        <SearchSelect aria-label="Компания" value={value} onChange={setValue} options={options} labelSql={LABEL_SQL} noneLabel="— без компании —" limit={20} />
        <output data-testid="value">{value ?? 'null'}</output>
      </DatabaseProvider>
    );
  }

  it('shows the chosen label, lists the first matches only, narrows by the text (its "%" and "_" as themselves) and gives ids or null', async () => {
    render(<Picker initial="c042" />);
    const trigger = screen.getByRole('combobox', { name: 'Компания' });
    await waitFor(() => expect(trigger.textContent).toBe('Компания 042'));

    answers.length = 0;
    fireEvent.keyDown(trigger, { key: 'Enter' });
    const list = await screen.findByRole('listbox');
    await within(list).findByRole('option', { name: 'Компания 000' });
    // The none entry, then 20 of the 300; one more row read tells that there are more.
    expect(within(list).getAllByRole('option')).toHaveLength(21);
    expect(within(list).getAllByRole('option')[0].textContent).toBe('— без компании —');
    expect(screen.getByText('Показаны первые 20 — уточните поиск')).toBeTruthy();
    const read = answers.find((answer) => answer.sql.includes('LIKE'));
    expect(read?.sql).toMatch(/LIMIT 21$/);
    expect(read?.rows).toBe(21);

    fireEvent.change(screen.getByRole('textbox', { name: 'Поиск' }), { target: { value: '_100%' } });
    await waitFor(() => expect(within(list).getAllByRole('option').map((option) => option.textContent)).toEqual(['Кедр_100%']));
    expect(screen.queryByText(/Показаны первые/)).toBeNull();
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Поиск' }), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('value').textContent).toBe('c007'));
    await waitFor(() => expect(trigger.textContent).toBe('Кедр_100%'));

    fireEvent.click(trigger);
    fireEvent.change(await screen.findByRole('textbox', { name: 'Поиск' }), { target: { value: 'нет такой' } });
    await screen.findByText('Ничего не найдено');
    fireEvent.change(screen.getByRole('textbox', { name: 'Поиск' }), { target: { value: '' } });
    fireEvent.click(await screen.findByRole('option', { name: '— без компании —' }));
    await waitFor(() => expect(screen.getByTestId('value').textContent).toBe('null'));
    expect(trigger.textContent).toBe('— без компании —');
  });
});
