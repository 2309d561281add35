#!/usr/bin/env node
import { runTs } from '../bridge/runTs.mjs';

await runTs('../bench/write-latency/bench.ts');
