// Shared by the benchmarks that measure interface code in Chromium: builds a
// benchmark page from the interface's sources with the interface's own Vite
// and React, and hands out the browser tests' static server and launcher.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui');
const fromUi = createRequire(join(ui, 'package.json'));
const load = (name) => import(pathToFileURL(fromUi.resolve(name)).href);

export const { launchChromium, serveDist } = await import(pathToFileURL(join(ui, 'tests', 'browser', 'harness.mjs')).href);

/** Builds the page in `root` (its index.html and scripts) into `outDir`. */
export async function buildBenchPage(root, outDir) {
  const { build } = await load('vite');
  const react = (await load('@vitejs/plugin-react')).default;
  await build({
    configFile: false,
    root,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    resolve: {
      alias: [
        { find: /^react-dom(\/.*)?$/, replacement: join(ui, 'node_modules', 'react-dom') + '$1' },
        { find: /^react(\/.*)?$/, replacement: join(ui, 'node_modules', 'react') + '$1' },
      ],
    },
    worker: { format: 'es' },
    build: { outDir, emptyOutDir: true, chunkSizeWarningLimit: 8192 },
  });
}
