// Node entry: the figures through store-host. The page can import ./figures.ts unchanged.
import { startBench, type BenchContext } from './host';
import { bridgeFigures } from './figures';

export async function main(context: BenchContext): Promise<void> {
  const { host, db } = startBench(context, 'bench-bridge.db');
  try {
    await bridgeFigures(db);
    console.log('(transport: store-host over pipes in Node; the in-window figures need the shell)');
  } finally {
    await host.close();
  }
}
