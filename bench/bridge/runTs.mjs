// Runs a benchmark written in TypeScript against the page's own modules (web/src): bundles the
// entry with the web project's Vite for Node, then imports the bundle. `extra` is added to the
// context handed to the entry's main; its result is returned.
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** A TypeScript module of the repository, bundled with the web project's Vite and imported. */
export async function importTs(entry) {
  const web = join(repo, 'web');
  const vite = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
  // Inside web/node_modules, so that the bundle's imports of packages (react) resolve as the page's do.
  const outDir = mkdtempSync(join(web, 'node_modules', '.velmora-bench-'));
  try {
    await vite.build({
      configFile: false,
      root: web,
      logLevel: 'warn',
      build: {
        ssr: entry,
        outDir,
        emptyOutDir: true,
        target: 'node20',
        minify: false,
        rollupOptions: { output: { format: 'es', entryFileNames: '[name].mjs' } },
      },
      server: { fs: { allow: [repo] } },
    });
    const bundle = join(outDir, readdirSync(outDir).find((file) => /\.m?js$/.test(file)));
    return await import(pathToFileURL(bundle).href);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

export async function runTs(entry, extra = {}) {
  const module = await importTs(entry);
  return await module.main({ repo, buildDir: process.env.VELMORA_BUILD_DIR ?? join(repo, 'build'), ...extra });
}
