import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Asset URLs start at the origin's root, so the entry page works at whatever
// path the application's scheme answers it (unknown paths give the entry
// page), and under a plain web server serving ui/dist at its root.
export default defineConfig({
  base: '/',
  plugins: [react()],
  // The highlighting worker loads its grammars on demand, so it is a module.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    // The hidden page that draws diagrams has an entry of its own: it loads
    // the diagram library and nothing of the windows' code.
    rollupOptions: {
      input: { main: 'index.html', diagrams: 'diagrams.html' },
    },
  },
  test: {
    // Test files that touch no DOM start with `// @vitest-environment node`:
    // setting up jsdom is most of a worker's start, and on a very busy machine
    // a start slower than Vitest's fixed minute fails the whole run.
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testSetup.ts'],
    // jsdom views render slowly on a busy machine (twenty times slower than
    // on a quiet one, when every core has several jobs); a slow test is not a
    // failed one. The hooks that prepare a test (a language switch first loads
    // its message table) get the same bound as the test; a stuck test or hook
    // still fails within two minutes.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
