#!/usr/bin/env node
// What each section and dialog asks the store for, through store-host (see queries.ts).
import { runTs } from '../bridge/runTs.mjs';

await runTs('../bench/sections/queries.ts');
