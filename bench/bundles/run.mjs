// What each kind of window loads before it can draw: builds the interface
// with Vite into a scratch folder and prints, per window, the scripts and
// stylesheets fetched up front (the entry chunk, the window's view chunk and
// everything they import statically), with their plain and brotli sizes and
// the number of source modules in them.
// Chunks loaded later on demand (diagram kinds, grammars) are not counted.
//
//   node bench/bundles/run.mjs
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '../../ui');
const require = createRequire(join(ui, 'package.json'));
const { build } = await import(require.resolve('vite'));

// The window views, as the router names them, by the module that defines each.
const VIEWS = {
  main: 'src/app/App.tsx',
  reader: 'src/views/reader/ReaderWindow.tsx',
  code: 'src/views/codeWorkspace/CodeWindow.tsx',
  'project-map': 'src/views/projectMap/ProjectMapWindow.tsx',
  representation: 'src/views/workbench/representation/RepresentationWindow.tsx',
};

const out = await mkdtemp(join(tmpdir(), 'qv-bundles-'));
let bundle = {};
await build({
  root: ui,
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true },
  plugins: [{ name: 'qv-bundle-report', generateBundle(_options, b) { bundle = b; } }],
});
await rm(out, { recursive: true, force: true });

const chunks = Object.values(bundle).filter((c) => c.type === 'chunk');
const byFile = new Map(Object.values(bundle).map((c) => [c.fileName, c]));
const entry = chunks.find((c) => c.isEntry);
const sizeOf = (file) => {
  const item = byFile.get(file);
  const bytes = Buffer.from(item.type === 'chunk' ? item.code : item.source);
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 9 } }).length;
  return { plain: bytes.length, br };
};

function closure(start) {
  const seen = new Set();
  const walk = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const c = byFile.get(file);
    for (const dep of c.imports ?? []) walk(dep);
    for (const css of c.viteMetadata?.importedCss ?? []) seen.add(css);
  };
  walk(start);
  return seen;
}

const kb = (n) => `${(n / 1024).toFixed(0)} KB`.padStart(9);
console.log('window          files  modules  scripts+styles    brotli   (view chunk)');
for (const [name, module] of Object.entries(VIEWS)) {
  const files = closure(entry.fileName);
  const view = chunks.find((c) => c.facadeModuleId?.endsWith(module));
  let viewName = '(in the entry)';
  if (view && view !== entry) {
    for (const f of closure(view.fileName)) files.add(f);
    viewName = view.fileName;
  }
  let plain = 0;
  let br = 0;
  let modules = 0;
  for (const f of files) {
    const s = sizeOf(f);
    plain += s.plain;
    br += s.br;
    modules += Object.keys(byFile.get(f).modules ?? {}).length;
  }
  if (process.env.QV_BUNDLES_DETAIL === name) {
    const byPackage = new Map();
    for (const f of files) {
      for (const [id, m] of Object.entries(byFile.get(f).modules ?? {})) {
        const pkg = /node_modules\/((@[^/]+\/)?[^/]+)/.exec(id)?.[1] ?? id.replace(/.*\/ui\/src\//, 'src/').split('/').slice(0, 3).join('/');
        byPackage.set(pkg, (byPackage.get(pkg) ?? 0) + m.renderedLength);
      }
    }
    for (const [pkg, n] of [...byPackage].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`  ${kb(n)}  ${pkg}`);
  }
  console.log(`${name.padEnd(15)} ${String(files.size).padStart(5)}  ${String(modules).padStart(7)}  ${kb(plain)}        ${kb(br)}   ${viewName}`);
}
