import { defineConfig } from 'vitest/config';

// One script, one stylesheet, the logo and index.html: the window shell
// embeds exactly what lands in dist/.
export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index.js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Whole-page tests mount the app many times; on a machine busy with
    // other builds one can take longer than the default 5 s, and a test cut
    // off inside a fake-timer wait leaves its act() scope open for the rest
    // of its file.
    testTimeout: 30_000,
  },
});
