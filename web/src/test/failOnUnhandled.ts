// Loaded before every test file. An error that escapes a test (an uncaught exception or a
// rejection nobody handles) makes Vitest print "Unhandled Errors" yet still count every test as
// passed, so the totals, and any script that reads them, show nothing wrong. Here such an error
// fails the test during which it surfaced (its own hooks included), or the file when it surfaces
// after the last test.

import { afterAll, afterEach } from 'vitest';

const escaped: unknown[] = [];
const keep = (error: unknown): void => {
  escaped.push(error);
};
process.on('uncaughtException', keep);
process.on('unhandledRejection', keep);

function failIfAnyEscaped(where: string): void {
  if (escaped.length === 0) return;
  const errors = escaped.splice(0);
  const texts = errors.map((error) => (error instanceof Error ? `${error.name}: ${error.message}` : String(error)));
  throw new Error(`${errors.length} unhandled error(s) ${where}:\n${texts.join('\n')}`);
}

afterEach(() => failIfAnyEscaped('during this test'));
afterAll(() => failIfAnyEscaped('after the last test of this file'));
