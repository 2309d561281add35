import { expect, it } from 'vitest';

import { hasManagingRights, isAdministrator } from './roles';

it.each([
  ['OWNER', true, true],
  ['ADMIN', true, true],
  ['MANAGER', true, false],
  ['EXECUTOR', false, false],
  ['PROJECT_MEMBER', false, false],
  ['MEMBER', false, false],
  ['owner', false, false],
  ['', false, false],
  [null, false, false],
  [undefined, false, false],
])('role %s: managing %s, administrator %s', (role, managing, administrator) => {
  expect(hasManagingRights(role)).toBe(managing);
  expect(isAdministrator(role)).toBe(administrator);
});
