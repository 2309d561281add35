import { expect, it } from 'vitest';

import { formatAssigneeIds, parseAssigneeIds } from './assignees';

it.each<[string | null, string[]]>([
  [null, []],
  ['', []],
  ['{}', []],
  ['[]', []],
  ['["u1", 7, "", null]', ['u1', '7']],
  ['{"u1", u2 ,""}', ['u1', 'u2']],
  ['{"a"', ['a']],
  ['[not json', []],
  ['  u9  ', ['u9']],
])('%j reads as %j', (text, ids) => {
  expect(parseAssigneeIds(text)).toEqual(ids);
});

it('writes sorted unique ids that read back as the same list', () => {
  const stored = formatAssigneeIds(['b', 'a', '', 'b', 'A']);
  expect(stored).toBe('["A","a","b"]');
  expect(parseAssigneeIds(stored)).toEqual(['A', 'a', 'b']);
});
