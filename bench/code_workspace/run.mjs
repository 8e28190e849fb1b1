// The code workspace's file tree for a generated 100,000-file project (one
// folder of 5,000 files), in Chromium, against `rg --files` listing the same
// tree on disk. Prints the medians, the ratio of the tree shown to rg's time
// (goal: at most 2) and the longest main-thread task (goal: under 200 ms) while
// the tree is shown and while the folder opens (the worst of all runs).
// The host's own listing of such a tree is measured by bench/listing.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildBenchPage, launchChromium, serveDist } from '../page.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const runs = Number(process.argv[2] ?? 7);
const FILES = 100000;
const BIG = 5000;
const work = mkdtempSync(join(tmpdir(), 'qv-bench-code-'));
const project = join(work, 'project');

// 95,000 files in folders of 50 (three levels) and one folder of 5,000.
const paths = [];
for (let i = 0; paths.length < FILES - BIG; i++) {
  const dir = `pkg${Math.floor(i / 2500)}/mod${Math.floor(i / 50) % 50}/part${i % 50}`;
  for (let f = 0; f < 50 && paths.length < FILES - BIG; f++) paths.push(`${dir}/file${f}.ts`);
}
for (let f = 0; f < BIG; f++) paths.push(`big/generated${f}.rs`);
const made = new Set();
for (const path of paths) {
  const dir = join(project, dirname(path));
  if (!made.has(dir)) {
    mkdirSync(dir, { recursive: true });
    made.add(dir);
  }
  writeFileSync(join(project, path), '');
}

const dist = join(work, 'dist');
await buildBenchPage(join(here, 'page'), dist);
writeFileSync(join(dist, 'files.json'), JSON.stringify(paths));
const server = await serveDist(dist);
const browser = await launchChromium();

async function measure() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${server.url}/?big=big`);
  await page.waitForFunction(() => window.__bench?.done === true, null, { timeout: 120000, polling: 50 });
  const result = await page.evaluate(() => window.__bench);
  await page.close();
  if (result.error) throw new Error(result.error);
  return result;
}

function rgMs() {
  const start = process.hrtime.bigint();
  execFileSync('rg', ['--files', '--no-ignore', '--hidden', project], { maxBuffer: 64 << 20 });
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
await measure();
rgMs();
const tree = [];
const rg = [];
for (let i = 0; i < runs; i++) {
  tree.push(await measure());
  rg.push(rgMs());
}
await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });

const shown = median(tree.map((r) => r.shownMs));
const expanded = median(tree.map((r) => r.expandedMs));
const rgTime = median(rg);
const longestShow = Math.max(...tree.map((r) => r.longestShowTaskMs));
const longestExpand = Math.max(...tree.map((r) => r.longestExpandTaskMs));
console.log(`files:                      ${tree[0].files}`);
console.log(`rg --files:                 ${rgTime.toFixed(0)} ms (median of ${runs})`);
console.log(`tree shown:                 ${shown.toFixed(0)} ms`);
console.log(`5,000-file folder expanded: ${expanded.toFixed(0)} ms`);
console.log(`ratio tree shown / rg:      ${(shown / rgTime).toFixed(2)} (goal <= 2)`);
// The page reports tasks of 50 ms and more only.
const task = (ms) => (ms === 0 ? 'under 50 ms' : `${ms.toFixed(0)} ms`);
console.log(`longest task, tree shown:   ${task(longestShow)} (goal < 200)`);
console.log(`longest task, folder open:  ${task(longestExpand)} (goal < 200)`);
