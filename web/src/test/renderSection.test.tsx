// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { expect, it } from 'vitest';

import type { SectionViewProps } from '../frame/navigation';
import { useSessionUser } from '../frame/useSession';
import { useQuery } from '../store/useQuery';
import { tasksSection } from '../work/tasks/section';
import { renderSection } from './renderSection';

function Companies({ onNavigate, openTarget }: SectionViewProps) {
  const user = useSessionUser();
  const { data } = useQuery<{ id: string; name: string }>('SELECT id, name FROM "Company" ORDER BY name');
  return (
    <div>
      <p>{user ? `${user.name} · ${user.role}` : 'без входа'}</p>
      <p>открыта: {openTarget ? `${openTarget.id} #${openTarget.n}` : 'нет'}</p>
      {data.map((row) => (
        <button key={row.id} type="button" onClick={() => onNavigate('deals', row.id)}>
          {row.name}
        </button>
      ))}
    </div>
  );
}

it('draws the view over the seeded store with the session user, and records navigation', async () => {
  const view = await renderSection(Companies, {
    seed: { Company: [{ id: 'c2', name: 'Бета' }, { id: 'c1', name: 'Альфа' }] },
    user: { role: 'EXECUTOR' },
  });
  await screen.findByText('Альфа');
  expect(screen.getByText('Ольга Владелец · EXECUTOR')).toBeTruthy();
  fireEvent.click(screen.getByText('Бета'));
  expect(view.navigations).toEqual([{ section: 'deals', id: 'c2' }]);

  await view.seed({ Company: [{ id: 'c0', name: 'Аб' }] });
  await waitFor(() => expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['Аб', 'Альфа', 'Бета']));

  view.retarget({ id: 'c1', n: 1 });
  expect(screen.getByText('открыта: c1 #1')).toBeTruthy();
});

it('renders signed out when asked', async () => {
  await renderSection(Companies, { user: null });
  expect(screen.getByText('без входа')).toBeTruthy();
});

it('renders the tasks section from its section record', async () => {
  await renderSection(tasksSection, { seed: { Task: [{ id: 't1', title: 'Подготовить бриф', status: 'TODO', priority: 'HIGH' }] } });
  expect(await screen.findByText('Подготовить бриф')).toBeTruthy();
});

it('refuses a seed whose names are not plain identifiers', async () => {
  const view = await renderSection(Companies);
  const { seedRows } = await import('./renderSection');
  await expect(seedRows(view.db, { 'Company"; DROP': [{ id: 'x' }] })).rejects.toThrow('not a table name');
  await expect(seedRows(view.db, { Company: [{ 'id) VALUES (1); --': 'x' }] })).rejects.toThrow('not a column name');
});
