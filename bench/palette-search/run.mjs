#!/usr/bin/env node
import { runTs } from '../bridge/runTs.mjs';

await runTs('../bench/palette-search/bench.ts');
