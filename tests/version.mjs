// The product's version, read from where the build takes it (the top-level CMakeLists.txt), so
// the tests that check it follow a version bump without an edit of their own.
import { readFileSync } from 'node:fs';

const cmakeLists = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
const match = /^project\(\S+ VERSION (\d+\.\d+\.\d+)/m.exec(cmakeLists);
if (!match) throw new Error('CMakeLists.txt names no project version');

export const PROJECT_VERSION = match[1];
