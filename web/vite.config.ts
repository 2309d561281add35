import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const SOURCES = fileURLToPath(new URL('./src/', import.meta.url));

export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Everything is served from the executable; inlining small files would only hide them
    // from the asset table, so keep every asset a file of its own.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    target: 'es2022',
    rollupOptions: {
      // The interface's own modules have no side effects at import (main.tsx imports the styles,
      // the only import made for its effect). Without this the bundler keeps every module a
      // barrel such as ui/index.ts re-exports wherever the barrel is imported, so the date field
      // and its calendar and date libraries would sit in the main chunk instead of going with
      // the section views that use them.
      treeshake: { moduleSideEffects: (id: string) => (id.startsWith(SOURCES) && /\.tsx?$/.test(id) ? false : undefined) },
    },
  },
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    // An error that escapes a test fails that test instead of only being printed.
    setupFiles: ['src/test/failOnUnhandled.ts'],
    // Many suites drive a real store in another process; on a loaded machine a test that waits
    // for several round trips can pass five seconds without anything being wrong.
    testTimeout: 30_000,
  },
});
