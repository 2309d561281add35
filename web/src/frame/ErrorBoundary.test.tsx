// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

// A stand-in for the section views: "deals" fails while `broken` says so.
const broken = new Set<string>();
function Section({ name }: { name: string }) {
  if (broken.has(name)) throw new Error(`${name} не загрузился`);
  return <p>Раздел {name}</p>;
}

function ContentArea({ section }: { section: string }) {
  return (
    <ErrorBoundary>
      <Section name={section} />
    </ErrorBoundary>
  );
}

describe('error boundary around the content area', () => {
  let consoleError: MockInstance<typeof console.error>;
  beforeEach(() => {
    broken.clear();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    consoleError.mockRestore();
  });

  it('shows the heading, the message and logs with the component trace when a section throws', () => {
    broken.add('deals');
    render(<ContentArea section="deals" />);
    expect(screen.getByText('Что-то пошло не так')).toBeTruthy();
    expect(screen.getByText('deals не загрузился')).toBeTruthy();
    const logged = consoleError.mock.calls.find((call) => call[0] === '[ErrorBoundary]');
    expect(logged?.[1]).toBeInstanceOf(Error);
    expect(String(logged?.[2])).toContain('Section');
  });

  it('"Повторить" draws the section again', () => {
    broken.add('deals');
    render(<ContentArea section="deals" />);
    broken.delete('deals');
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    expect(screen.getByText('Раздел deals')).toBeTruthy();
    expect(screen.queryByText('Что-то пошло не так')).toBeNull();
  });

  it('keeps the error when another section is chosen, until "Повторить" draws the current one', () => {
    broken.add('deals');
    const { rerender } = render(<ContentArea section="deals" />);
    rerender(<ContentArea section="leads" />);
    expect(screen.getByText('deals не загрузился')).toBeTruthy();
    expect(screen.queryByText('Раздел leads')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    expect(screen.getByText('Раздел leads')).toBeTruthy();
  });

  it('shows the failure again when the retried section still throws', () => {
    broken.add('deals');
    render(<ContentArea section="deals" />);
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    expect(screen.getByText('Что-то пошло не так')).toBeTruthy();
  });
});
