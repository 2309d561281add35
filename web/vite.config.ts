import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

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
