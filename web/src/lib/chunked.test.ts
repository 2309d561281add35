import { describe, expect, it } from 'vitest';
import { chunked } from './chunked';

describe('chunked', () => {
  it.each<[string, number, number | undefined, number[]]>([
    ['450 ids give pieces of 200, 200 and 50', 450, undefined, [200, 200, 50]],
    ['exactly 200 is one piece', 200, undefined, [200]],
    ['an empty list gives no pieces', 0, undefined, []],
    ['the task views cut at 50', 120, 50, [50, 50, 20]],
  ])('%s', (_case, length, size, expectedSizes) => {
    const list = Array.from({ length }, (_, index) => `id-${index}`);
    const pieces = size === undefined ? chunked(list) : chunked(list, size);
    expect(pieces.map((piece) => piece.length)).toEqual(expectedSizes);
    expect(pieces.flat()).toEqual(list);
  });

  it('refuses a size that would never advance', () => {
    expect(() => chunked([1, 2], 0)).toThrow(RangeError);
  });
});
