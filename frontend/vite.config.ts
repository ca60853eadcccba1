import { defineConfig } from 'vitest/config';
import { startEntryAfterFirstFrame } from './src/start/entryAfterFirstFrame.ts';

// The start's script, the scripts of the parts loaded after the start, one
// stylesheet and index.html: the window shell embeds exactly what lands in
// dist/.
export default defineConfig({
  base: './',
  plugins: [
    {
      name: 'kavrin-entry-after-first-frame',
      apply: 'build',
      transformIndexHtml: { order: 'post', handler: startEntryAfterFirstFrame },
    },
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    // The window serves the scripts from memory, so a split saves no
    // download; it still pays at the start: the web process receives, parses
    // and runs everything the start's script holds before the first frame.
    // So the pages the start does not show are scripts of their own
    // (pages/laterPart.ts), loaded once the first frame is painted. The
    // warning stays, set where the start's script would grow by about half
    // again (kB of minified script).
    chunkSizeWarningLimit: 800,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Page tests that render the whole frame take seconds on a loaded
    // machine; a test cut off at the default 5 s leaves its page mounted and
    // fails the tests after it as well.
    testTimeout: 30_000,
  },
});
