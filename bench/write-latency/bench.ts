// Node entry: the figures through store-host. The page can import ./figures.ts unchanged.
import { startBench, type BenchContext } from '../bridge/host';
import { writeLatencyFigures } from './figures';

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-write-latency.db');
  try {
    await writeLatencyFigures(db);
    console.log('(transport: store-host over pipes in Node; frames stood in for by setTimeout(0))');
  } finally {
    await host.close();
  }
}
