// Drives the real application's main window through the routes of
// bench/main_window/run.sh and watches its frames: each stage starts a frame
// watch in the page and reads back the longest gap between two frames when
// the stage is over.
//   run through bench/main_window/run.sh
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Key } from 'selenium-webdriver';
import { startApp } from './app_driver.mjs';

const runs = Number(process.env.QV_BENCH_RUNS ?? 3);
const BOUND_MS = 120000;
const QUERY = process.env.QV_BENCH_QUERY ?? 'reader_cache';
const KEY_GAP_MS = 120;
// QV_BENCH_WORKSPACE_ONLY=1: only the workspace stage (old and new builds alternated quickly).
const WORKSPACE_ONLY = process.env.QV_BENCH_WORKSPACE_ONLY === '1';
/** A frame gap at least this long counts as a long frame. */
const LONG_FRAME_MS = 50;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Every row in the source viewer's view coloured (the script runs from a copy outside the repository).
const { screenColoured } = await import(pathToFileURL(join(process.env.QV_BENCH_REPO, 'bench/source_viewer/screen.mjs')).href);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** Starts recording the window's frame gaps (and what else a stage asks for) from now on. */
const WATCH_FRAMES = `const watch = { last: performance.now(), worst: 0, long: [], on: true };
  window.__benchFrames = watch;
  requestAnimationFrame(function frame(now) {
    watch.worst = Math.max(watch.worst, now - watch.last);
    if (now - watch.last >= ${LONG_FRAME_MS}) watch.long.push([now, now - watch.last]);
    watch.last = now;
    if (watch.on) requestAnimationFrame(frame);
  });`;
const STOP_FRAMES = 'window.__benchFrames.on = false; return window.__benchFrames.worst;';
/** From now on, the length of each long text the page parses as JSON (a command's reply) and the time it took. */
const WATCH_PARSES = `const parse = JSON.parse;
  window.__benchParses = [];
  JSON.parse = function (text, reviver) {
    const at = performance.now();
    const value = parse.call(this, text, reviver);
    if (typeof text === 'string' && text.length >= 100000) window.__benchParses.push({ chars: text.length, ms: performance.now() - at });
    return value;
  };`;

/**
 * Processor time (user and system, ms) so far of each process the WebDriver
 * started (the application and its web processes), by pid with its name.
 */
function processorTimes() {
  const port = new URL(process.env.QV_WEBDRIVER_URL).port;
  const tick = 1000 / 100; // USER_HZ
  const procs = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      procs.set(Number(name), {
        comm: stat.slice(stat.indexOf('(') + 1, close),
        parent: Number(fields[1]),
        ms: (Number(fields[11]) + Number(fields[12])) * tick,
        driver: cmdline.split('\0')[0].endsWith('WebKitWebDriver') && cmdline.includes(`--port=${port}`),
      });
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let at = procs.get(pid); at; at = procs.get(at.parent)) if (at.driver) return true;
    return false;
  };
  const out = {};
  for (const [pid, p] of procs) if (!p.driver && ours(pid)) out[pid] = { comm: p.comm, ms: p.ms };
  return out;
}

/** The processor time each process took between two processorTimes(), with its name, the busiest first. */
function processorTimeSpent(before, after) {
  const spent = [];
  for (const [pid, p] of Object.entries(after)) {
    const ms = p.ms - (before[pid]?.ms ?? 0);
    // A process started meanwhile (a page made ahead of time) is marked "+".
    if (ms > 0) spent.push([before[pid] ? p.comm : `${p.comm}+`, ms]);
  }
  return spent.sort((a, b) => b[1] - a[1]);
}

/** Page time (ms) at which a condition (an expression) first holds, polled every 10 ms. */
async function when(driver, condition) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    (function poll() {
      if (${condition}) done(performance.now());
      else setTimeout(poll, 10);
    })();`);
}

/** Clicks the element an expression finds, once it is there; the page time of the click. */
async function clickWhere(driver, element) {
  await when(driver, element);
  return driver.executeScript(`const at = performance.now(); (${element}).click(); return at;`);
}

const click = (driver, selector) => clickWhere(driver, `document.querySelector(${JSON.stringify(selector)})`);

async function round() {
  const driver = await startApp(BOUND_MS);
  const out = {};
  try {
    const recent = [{ path: process.env.QV_BENCH_PROJECT, name: 'big', lastOpenedAt: new Date().toISOString(), kind: 'local' }];
    await driver.executeScript(
      `localStorage.setItem('qvl_onboarding_completed_v1', 'true'); localStorage.setItem('qvl_ui_language', 'en-US');
       localStorage.setItem('quorvelant-recent-projects', arguments[0]);`,
      JSON.stringify(recent),
    );
    await driver.navigate().refresh();
    await when(driver, "document.querySelector('.book-card') && document.querySelector('.recent-project-chip')");

    if (!WORKSPACE_ONLY) {
      // The project from the home page's recent projects: the scan, then the workbench.
      await driver.executeScript(WATCH_FRAMES);
      const opened = await click(driver, '.recent-project-chip');
      const shown = await when(driver, "document.querySelector('.workbench-topbar')");
      await sleep(3000);
      out.scan = { shownMs: shown - opened, worstGap: await driver.executeScript(STOP_FRAMES) };
      await driver.navigate().refresh();
    }

    // The book's workspace from the home shelf.
    await when(driver, "document.querySelector('.book-card')");
    await driver.executeScript(WATCH_FRAMES + WATCH_PARSES);
    const cpuBefore = processorTimes();
    const read = await driver.executeScript(
      `const at = performance.now(); [...document.querySelectorAll('.book-card')].find((c) => c.querySelector('.book-card-title')?.textContent === 'Knowledge benchmark book').querySelector('.book-read-btn').click(); return at;`,
    );
    await when(driver, "document.querySelector('[data-testid=\"book-workspace\"] .workspace-chapter-list')");
    await sleep(3000);
    const worstGap = await driver.executeScript(STOP_FRAMES);
    const cpu = processorTimeSpent(cpuBefore, processorTimes());
    // Each long frame: when it ended after the click, and how long it was; each long reply parsed.
    const long = await driver.executeScript('return window.__benchFrames.long');
    out.workspace = {
      worstGap,
      longFrames: long.length,
      long: long.map(([at, gap]) => [at - read, gap]),
      parses: await driver.executeScript('return window.__benchParses'),
      cpu,
    };
    if (WORKSPACE_ONLY) return out;

    // A 20,000-line file in the workspace's code tab, until it is fully coloured.
    await clickWhere(driver, "[...document.querySelectorAll('.workspace-tabs [role=tab]')].at(-1)");
    await when(driver, "document.querySelector('.code-tree-dir[data-path=\"src\"]')");
    await sleep(500);
    // A closed folder is opened (the tree may open the first level itself).
    await driver.executeScript(
      "const src = document.querySelector('.code-tree-dir[data-path=\"src\"]'); if (src.querySelector('.code-tree-chevron')?.textContent === '▶') src.click();",
    );
    // The tree draws the rows in view: the file comes last in its folder.
    await when(driver, "(document.querySelector('.code-tree-rows').parentElement.scrollTop = 1e9, document.querySelector('.code-tree-file[data-path=\"src/ledger.ts\"]'))");
    await sleep(1000);
    await driver.executeScript(WATCH_FRAMES);
    const picked = await click(driver, '.code-tree-file[data-path="src/ledger.ts"]');
    const rows = await when(driver, "document.querySelector('.source-viewer .source-line')");
    const firstColoured = await when(driver, `(${screenColoured})()`);
    const full = await when(
      driver,
      "document.querySelector('.source-viewer[data-engine=\"shiki\"] .source-viewer-table[data-drawn=\"complete\"]')",
    );
    out.file = {
      rowsMs: rows - picked,
      firstColouredMs: firstColoured - picked,
      fullMs: full - picked,
      worstGap: await driver.executeScript(STOP_FRAMES),
    };

    // The knowledge search, typed a key at a time.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await when(driver, "document.activeElement?.closest?.('.knowledge-search')");
    await driver.executeScript(`${WATCH_FRAMES}
      const seen = { lastKey: 0, rows: 0, empty: 0 };
      window.__benchSearch = seen;
      document.addEventListener('keydown', () => { seen.lastKey = performance.now(); seen.rows = 0; }, true);
      new MutationObserver(() => {
        if (seen.lastKey === 0) return;
        if (document.querySelector('.knowledge-search-empty')) seen.empty ||= performance.now();
        const value = document.querySelector('.knowledge-search input')?.value ?? '';
        const row = document.querySelector('.knowledge-search-row mark');
        if (!seen.rows && row && value === arguments[0] && row.textContent.toLowerCase() === value.toLowerCase()) seen.rows = performance.now();
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`, QUERY);
    let typing = driver.actions();
    for (const ch of QUERY) typing = typing.sendKeys(ch).pause(KEY_GAP_MS);
    await typing.perform();
    await when(driver, 'window.__benchSearch.rows > 0');
    const search = await driver.executeScript('return window.__benchSearch');
    out.search = { rowsMs: search.rows - search.lastKey, noResultsShown: search.empty > 0, worstGap: await driver.executeScript(STOP_FRAMES) };
    return out;
  } finally {
    await driver.quit();
  }
}

function rgMs() {
  const index = ['fact-map.json', 'symbol-index.json', 'file-index.json', 'book-links.json'].map((f) => `${process.env.QV_BENCH_BOOK}/knowledge/${f}`);
  const times = [];
  for (let i = 0; i < 21; i++) {
    const started = process.hrtime.bigint();
    spawnSync('rg', ['-i', '-F', QUERY, ...index], { stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return median(times.slice(1));
}

await round();
const rounds = [];
for (let i = 0; i < runs; i++) {
  const r = await round();
  rounds.push(r);
  console.log(`round ${i + 1}: ${JSON.stringify(r, (_k, v) => (typeof v === 'number' ? Math.round(v) : v))}`);
}
const m = (pick) => median(rounds.map(pick)).toFixed(0).padStart(6);
const worst = (pick) => Math.max(...rounds.map(pick)).toFixed(0);
console.log('(frame gaps as the main window\'s own frames saw them, times from the page\'s own clock: marks, not pictures of the screen; each round starts from the home page with its books on screen)');
console.log(`longest frame gap in the main window (median / worst of ${runs} rounds; goal < 200 ms):`);
const workspaceLine = () =>
  console.log(`  while the workspace of a 300-chapter book draws:                  ${m((r) => r.workspace.worstGap)} / ${worst((r) => r.workspace.worstGap)} ms (frames of ${LONG_FRAME_MS} ms or more: ${m((r) => r.workspace.longFrames).trim()}; processor time of the application's processes: ${m((r) => r.workspace.cpu.reduce((sum, [, ms]) => sum + ms, 0)).trim()} ms)`);
if (WORKSPACE_ONLY) {
  workspaceLine();
  process.exit(0);
}
console.log(`  after opening a 20,000-file project (scan to workbench in ${m((r) => r.scan.shownMs).trim()} ms): ${m((r) => r.scan.worstGap)} / ${worst((r) => r.scan.worstGap)} ms`);
workspaceLine();
console.log(`  while a 20,000-line file is shown and coloured:                  ${m((r) => r.file.worstGap)} / ${worst((r) => r.file.worstGap)} ms`);
console.log(`  while typing a knowledge search:                                 ${m((r) => r.search.worstGap)} / ${worst((r) => r.search.worstGap)} ms`);
console.log(`source viewer, 20,000-line file: rows ${m((r) => r.file.rowsMs)} ms, first screen coloured ${m((r) => r.file.firstColouredMs)} ms, fully coloured ${m((r) => r.file.fullMs)} ms (goal: fully < 1000, or the first screen < 1000)`);
const rows = median(rounds.map((r) => r.search.rowsMs));
const rg = rgMs();
console.log(`knowledge search "${QUERY}": rows ${rows.toFixed(0)} ms after the last key, rg -i -F over the index ${rg.toFixed(1)} ms, ratio ${(rows / rg).toFixed(2)} (goal <= 3)`);
console.log(`"No results" shown before the rows: ${rounds.filter((r) => r.search.noResultsShown).length} of ${runs} rounds (goal: none)`);
