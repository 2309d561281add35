import { describe, expect, it } from 'vitest';
import { decimalOr, readDecimal } from './numbers';

describe('numbers as typed', () => {
  it.each<[string | null, number | null]>([
    ['1 200 000', 1_200_000],
    ['1\u00a0500,50', 1500.5], // the separator ru-RU formatting writes
    ['1\u202f500', 1500],
    ['2,5', 2.5],
    ['2.5', 2.5],
    ['  -300 ', -300],
    ['0', 0],
    ['', null],
    ['   ', null],
    [null, null],
    ['abc', null],
    ['1,5,0', null],
    ['1.5,0', null],
    ['1e309', null], // not finite
  ])('%j → %s', (text, value) => {
    expect(readDecimal(text)).toBe(value);
  });

  it('falls back for what is not a number', () => {
    expect(decimalOr('2,5', 0)).toBe(2.5);
    expect(decimalOr('x', 7)).toBe(7);
  });
});
