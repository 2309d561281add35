#!/usr/bin/env node
import { runTs } from './runTs.mjs';

await runTs('../bench/bridge/bench.ts');
