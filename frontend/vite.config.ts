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
    // Page tests that render the whole frame take seconds on a loaded
    // machine; a test cut off at the default 5 s leaves its page mounted and
    // fails the tests after it as well.
    testTimeout: 30_000,
  },
});
