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
    // The page is one script on purpose: the window embeds it and serves it
    // from memory, so a split saves no download and only adds requests and
    // files to embed. What its size costs is parsing at the window's start,
    // so the warning stays, set where that would grow by about half again
    // (kB of minified script).
    chunkSizeWarningLimit: 1000,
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
    // Page tests that render the whole frame take seconds on a loaded
    // machine; a test cut off at the default 5 s leaves its page mounted and
    // fails the tests after it as well.
    testTimeout: 30_000,
  },
});
