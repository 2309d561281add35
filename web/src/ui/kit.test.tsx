// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { BarRow, Button, DateField, Input, Progress, cx, dayToText, textToDay, type ClassValue } from '.';

afterEach(cleanup);

describe('cx', () => {
  it.each([
    [['size-9', 'size-7'], 'size-7'],
    [['h-9 px-3', 'h-8'], 'px-3 h-8'],
    [['text-sm text-muted-foreground', 'text-xs'], 'text-muted-foreground text-xs'],
    [['rounded-md border', false, null, undefined, 'border-destructive'], 'rounded-md border border-destructive'],
    [['p-2', 'px-4'], 'p-2 px-4'],
  ] as [ClassValue[], string][])('%j → %s', (input, expected) => {
    expect(cx(...input)).toBe(expected);
  });
});

describe('Button', () => {
  it('is type="button" by default, so it never submits the form it sits in; a given type wins', () => {
    let submitted = 0;
    render(
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submitted += 1;
        }}
      >
        <Button>Обычная</Button>
        <Button type="submit">Отправить</Button>
      </form>,
    );
    const plain = screen.getByRole('button', { name: 'Обычная' });
    expect(plain.getAttribute('type')).toBe('button');
    fireEvent.click(plain);
    expect(submitted).toBe(0);
    const submit = screen.getByRole('button', { name: 'Отправить' });
    expect(submit.getAttribute('type')).toBe('submit');
    fireEvent.click(submit);
    expect(submitted).toBe(1);
  });

  it('a size class from the caller replaces the size of the variant instead of sitting beside it', () => {
    render(
      <>
        <Button size="icon" className="size-7" aria-label="icon" />
        <Input className="h-8" aria-label="field" />
      </>,
    );
    const classes = screen.getByRole('button', { name: 'icon' }).className.split(' ');
    expect(classes).toContain('size-7');
    expect(classes).not.toContain('size-9');
    const field = screen.getByRole('textbox', { name: 'field' }).className.split(' ');
    expect(field).toContain('h-8');
    expect(field).not.toContain('h-9');
  });
});

describe('Progress and BarRow', () => {
  it.each([
    [50, 100, '50%'],
    [150, 100, '100%'],
    [-5, 100, '0%'],
    [3, 0, '0%'],
    [null, 100, '0%'],
  ])('value %s of %s fills %s', (value, max, width) => {
    const { container } = render(
      <>
        <Progress value={value} max={max} />
        <BarRow label="Этап" value={value ?? 0} max={max} />
      </>,
    );
    expect((container.querySelector('[data-slot="progress-fill"]') as HTMLElement).style.width).toBe(width);
    expect((container.querySelector('[data-slot="bar-row-fill"]') as HTMLElement).style.width).toBe(width);
  });
});

describe('the date text', () => {
  it.each([
    ['05.03.2026', '2026-03-05'],
    ['5.3.2026', '2026-03-05'],
    ['05/03/26', '2026-03-05'],
    ['05032026', '2026-03-05'],
    ['  29.02.2024 ', '2024-02-29'],
    ['', ''],
    ['29.02.2026', null],
    ['31.04.2026', null],
    ['2026-03-05', null],
    ['03.13.2026', null],
    ['завтра', null],
  ])('%j reads as %j', (text, day) => {
    expect(textToDay(text)).toBe(day);
  });

  it('shows a day as ДД.ММ.ГГГГ and nothing for no day', () => {
    expect(dayToText('2026-12-15')).toBe('15.12.2026');
    expect(dayToText('')).toBe('');
    expect(dayToText(null)).toBe('');
  });
});

// A stored form unlike the day itself, so a test sees that the field goes through the caller's
// conversion both ways: the day at noon UTC.
const toStored = (day: string) => `${day}T12:00:00.000Z`;
const fromStored = (value: string) => value.slice(0, 10);

function Harness({ initial, log }: { initial: string | null; log: (string | null)[] }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <DateField
        aria-label="Дедлайн"
        value={value}
        toStored={toStored}
        fromStored={fromStored}
        onChange={(next) => {
          log.push(next);
          setValue(next);
        }}
      />
      <button type="button" onClick={() => setValue('2027-01-02T12:00:00.000Z')}>
        извне
      </button>
    </>
  );
}

describe('DateField', () => {
  it('looks empty when empty, and shows a stored value as ДД.ММ.ГГГГ', () => {
    const log: (string | null)[] = [];
    render(<Harness initial={null} log={log} />);
    const field = screen.getByRole('textbox', { name: 'Дедлайн' }) as HTMLInputElement;
    expect(field.value).toBe('');
    expect(field.placeholder).toBe('ДД.ММ.ГГГГ');
    expect(screen.queryByRole('button', { name: 'Очистить' })).toBeNull();
    cleanup();
    render(<Harness initial="2026-12-15T12:00:00.000Z" log={log} />);
    expect((screen.getByRole('textbox', { name: 'Дедлайн' }) as HTMLInputElement).value).toBe('15.12.2026');
  });

  it('a typed date is stored through the conversion on Enter or leaving the field; a wrong one is refused', () => {
    const log: (string | null)[] = [];
    render(<Harness initial={null} log={log} />);
    const field = screen.getByRole('textbox', { name: 'Дедлайн' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '1.2.2026' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(log).toEqual(['2026-02-01T12:00:00.000Z']);
    expect(field.value).toBe('01.02.2026');

    fireEvent.change(field, { target: { value: '30.02.2026' } });
    fireEvent.blur(field);
    expect(log).toHaveLength(1);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field.value).toBe('01.02.2026');

    fireEvent.change(field, { target: { value: '' } });
    expect(log).toEqual(['2026-02-01T12:00:00.000Z', null]);
    fireEvent.blur(field);
    expect(log).toEqual(['2026-02-01T12:00:00.000Z', null]);
  });

  it('a complete date is stored while typing (a form saved by keyboard from the field saves it); a two-digit year waits for Enter', () => {
    const log: (string | null)[] = [];
    render(<Harness initial={null} log={log} />);
    const field = screen.getByRole('textbox', { name: 'Дедлайн' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: '14.12.20' } });
    expect(log).toEqual([]);
    fireEvent.change(field, { target: { value: '14.12.2026' } });
    expect(log).toEqual(['2026-12-14T12:00:00.000Z']);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(log).toHaveLength(1);
  });

  it('the clear button stores null, and a value changed from outside shows at once', () => {
    const log: (string | null)[] = [];
    render(<Harness initial="2026-12-15T12:00:00.000Z" log={log} />);
    fireEvent.click(screen.getByRole('button', { name: 'Очистить' }));
    expect(log).toEqual([null]);
    fireEvent.click(screen.getByRole('button', { name: 'извне' }));
    expect((screen.getByRole('textbox', { name: 'Дедлайн' }) as HTMLInputElement).value).toBe('02.01.2027');
  });

  it('the calendar opens on the stored month with weeks from Monday in Russian, and a picked day is stored', () => {
    const log: (string | null)[] = [];
    render(<Harness initial="2026-12-15T12:00:00.000Z" log={log} />);
    fireEvent.click(screen.getByRole('button', { name: 'Выбрать дату' }));
    const grid = screen.getByRole('grid');
    expect(grid.getAttribute('aria-label')?.toLowerCase()).toContain('декабрь 2026');
    expect(screen.getByText('Декабрь 2026')).toBeTruthy();
    const weekdays = [...grid.querySelectorAll('thead th')].map((cell) => cell.textContent);
    expect(weekdays[0]?.toLowerCase()).toMatch(/^пн/);
    fireEvent.click(screen.getByRole('button', { name: /24 декабря 2026/ }));
    expect(log).toEqual(['2026-12-24T12:00:00.000Z']);
  });
});
