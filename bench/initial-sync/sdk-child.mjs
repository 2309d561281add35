// One first sync by the official SDK in a process of its own, so its peak memory is its own.
// argv: baseUrl email password. Prints {"rows", "seconds", "peakRssKiB"} as one JSON line.
import { readFileSync } from 'node:fs';
import { openPeer } from '../../tests/peer/peer.mjs';

const [baseUrl, email, password] = process.argv.slice(2);
const peer = await openPeer({ baseUrl, email, password });
const start = process.hrtime.bigint();
await peer.connect();
await peer.db.waitForFirstSync();
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
let rows = 0;
for (const table of peer.tableNames) rows += (await peer.db.get(`SELECT count(*) AS n FROM "${table}"`)).n;
const peak = Number(/VmHWM:\s+(\d+)/.exec(readFileSync('/proc/self/status', 'utf8'))[1]);
await peer.close();
console.log(JSON.stringify({ rows, seconds, peakRssKiB: peak }));
