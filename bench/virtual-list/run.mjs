#!/usr/bin/env node
// Bundles bench.ts with the web project's Vite (dependencies included, so the bundle runs from a
// temporary folder) and runs it.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../../web');
const vite = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
const outDir = mkdtempSync(join(tmpdir(), 'velmora-vlist-'));
try {
  await vite.build({
    configFile: false,
    root: web,
    logLevel: 'warn',
    ssr: { noExternal: true },
    // The bench lives outside web/, whose node_modules hold the library.
    resolve: { alias: { '@tanstack/virtual-core': join(web, 'node_modules/@tanstack/virtual-core') } },
    build: { ssr: join(here, 'bench.ts'), outDir, emptyOutDir: true, target: 'node20', minify: false, rollupOptions: { output: { format: 'es', entryFileNames: '[name].mjs' } } },
    server: { fs: { allow: [resolve(here, '../..')] } },
  });
  const bundle = join(outDir, readdirSync(outDir).find((file) => /\.m?js$/.test(file)));
  await (await import(pathToFileURL(bundle).href)).main(process.argv.slice(2));
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
