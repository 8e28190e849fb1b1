// Time until a 20,000-line file is shown highlighted in the source viewer,
// against the same file shown as plain text in a <pre>, in Chromium, with the
// two pages loaded alternately. Prints the medians, the ratio (goal: at most
// 3) and the longest main-thread task of the viewer (goal: under 200 ms); the
// colouring times also for a file picked a second after the viewer's page
// opened, as a user picks one in a code window, and the time until the rows
// in view are coloured after a jump to line 15,000 once the first screen is.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildBenchPage, launchChromium, serveDist } from '../page.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const runs = Number(process.argv[2] ?? 7);
const dist = process.env.QV_BENCH_KEEP ?? (await mkdtemp(join(tmpdir(), 'qv-bench-viewer-')));
await buildBenchPage(join(here, 'page'), dist);
const server = await serveDist(dist);
const base = `${server.url}/`;
const browser = await launchChromium();

/** A user picks a file this long after the code window opened (the highlighter starts with the window). */
const PICK_MS = 1000;

/** A jump to this line once the first screen is coloured. */
const JUMP_LINE = 15000;
const MODES = { plain: 'plain', viewer: 'viewer', picked: `viewer&pick=${PICK_MS}`, jumped: `viewer&jump=${JUMP_LINE}` };

async function measure(mode) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${base}?mode=${MODES[mode]}`);
  await page.waitForFunction(() => window.__bench?.done === true, null, { timeout: 120000, polling: 50 });
  const result = await page.evaluate(() => window.__bench);
  await page.close();
  return result;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

await measure('plain');
await measure('viewer');
const plain = [];
const viewer = [];
const picked = [];
const jumped = [];
for (let i = 0; i < runs; i++) {
  plain.push(await measure('plain'));
  viewer.push(await measure('viewer'));
  picked.push(await measure('picked'));
  jumped.push(await measure('jumped'));
}
await browser.close();
await server.close();
if (!process.env.QV_BENCH_KEEP) await rm(dist, { recursive: true, force: true });

const plainShown = median(plain.map((r) => r.shownMs));
const viewerShown = median(viewer.map((r) => r.shownMs));
const firstColoured = median(viewer.map((r) => r.firstColouredMs ?? r.highlightedMs));
const highlighted = median(viewer.map((r) => r.highlightedMs));
const longest = Math.max(...viewer.concat(picked, jumped).map((r) => r.longestTaskMs));
console.log(`plain <pre> shown:          ${plainShown.toFixed(0)} ms (median of ${runs})`);
console.log(`viewer shown (Prism):       ${viewerShown.toFixed(0)} ms`);
console.log(`viewer first screen Shiki-coloured: ${firstColoured.toFixed(0)} ms`);
console.log(`viewer fully Shiki-coloured: ${highlighted.toFixed(0)} ms (goal: fully < 1000, or the first screen < 1000)`);
console.log(`file picked ${PICK_MS} ms after the window opened:`);
console.log(`  first screen Shiki-coloured: ${median(picked.map((r) => r.firstColouredMs ?? r.highlightedMs)).toFixed(0)} ms`);
console.log(`  fully Shiki-coloured:        ${median(picked.map((r) => r.highlightedMs)).toFixed(0)} ms`);
console.log(`rows in view coloured after a jump to line ${JUMP_LINE}: ${median(jumped.map((r) => r.jumpColouredMs)).toFixed(0)} ms`);
console.log(`ratio shown / plain:        ${(viewerShown / plainShown).toFixed(2)} (goal <= 3)`);
console.log(`longest task in the viewer: ${longest.toFixed(0)} ms (goal < 200)`);
