// The project-map window benchmark (not a test): run through
// tests/e2e/run.sh by bench/project_map/window.sh. A generated 100,000-file
// project with a book and its stored map, in the real application. Each round:
//   - the host scan as the main window runs it (the reference, timed in the
//     page around the command), which the host keeps;
//   - the map window opened on the unchanged project, from the call that
//     opens it until its map is drawn (the kept scan is current: no rescan);
//   - one file of the project edited, and the window opened again (the kept
//     scan is stale: the window must scan).
// Prints the medians and both ratios against the scan (goal: at most 1.5).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { automation, bridgeCall, startSession, switchToLabel, waitFor, waitForApp } from '../../tests/e2e/support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const FILES = Number(process.env.QV_BENCH_FILES ?? 100000);
const RUNS = Number(process.env.QV_BENCH_RUNS ?? 3);
const BOOK_ID = 'bench-map-book';
// What the main window scans with (the interface's default exclusions); the
// map window asks for the scan with the same ones.
const EXCLUDED = ['**/node_modules/**', '**/dist/**', '**/.git/**'];
const MAP_SHOWN = '.project-map-reader .pm-canvas';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** The first `count` source files of the generated tree, in walk order. */
function someFiles(root, count) {
  const out = [];
  const visit = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      if (out.length >= count) return;
      const path = join(dir, name);
      if (statSync(path).isDirectory()) visit(path);
      else if (name.endsWith('.rs')) out.push(path.slice(root.length + 1));
    }
  };
  visit(root);
  return out;
}

/** Edits a file of the project as an editor would, but with a write time well in the past, so the next scan can vouch for the tree at once. */
function editFile(path) {
  appendFileSync(path, '// edited\n');
  const past = new Date(Date.now() - 3600_000);
  utimesSync(path, past, past);
}

test('project-map window against the host scan', { timeout: 1800000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'qv-bench-map-'));
  const project = join(work, 'project');
  const generated = spawnSync('python3', [join(here, '../listing/gen_tree.py'), project, String(FILES), '--content'], { stdio: 'inherit' });
  assert.equal(generated.status, 0);
  // (A scan vouches only for a tree last written more than two seconds before
  // it: the first round, not counted, may come sooner.)
  const keyFiles = someFiles(project, 40);

  const driver = await startSession();
  try {
    await waitForApp(driver);
    const main = await driver.getWindowHandle();
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const bookPath = join(info.booksDir, 'bench-map', BOOK_ID);
    mkdirSync(join(bookPath, 'chapters'), { recursive: true });
    const chapters = Array.from({ length: 20 }, (_, i) => ({
      id: `ch-${i + 1}`,
      order: i + 1,
      title: `Chapter ${i + 1}`,
      summary: `What chapter ${i + 1} covers.`,
      keyFiles: keyFiles.slice(2 * i, 2 * i + 2),
      dependsOn: i ? [`ch-${i}`] : [],
    }));
    writeFileSync(join(bookPath, 'outline.json'), JSON.stringify({ bookTitle: 'Bench', summary: '', chapters }));
    writeFileSync(join(bookPath, 'glossary.json'), JSON.stringify({ terms: [] }));
    writeFileSync(
      join(bookPath, 'meta.json'),
      JSON.stringify({ id: BOOK_ID, title: 'Bench', projectName: 'bench', sourcePath: project, status: 'completed', version: 1, updatedAt: '2026-12-14T10:00:00Z' }),
    );
    const stored = await bridgeCall(driver, 'rebuild_project_map_command', { bookPath });
    assert.equal(stored.ok, true, JSON.stringify(stored));
    const params = { bookId: BOOK_ID, sourcePath: project, bookPath, projectName: 'bench' };

    const scanOnce = () =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const t0 = performance.now();
         window.__QUORVELANT_INTERNALS__.invoke('scan_project_command', { sourcePath: arguments[0], excludedPaths: arguments[1] })
           .then((scan) => done({ ms: performance.now() - t0, files: scan.fileCount }), (e) => done({ error: String(e) }));`,
        project,
        EXCLUDED,
      );
    const openMap = async () => {
      await driver.switchTo().window(main);
      const started = await driver.executeScript('return performance.timeOrigin + performance.now()');
      const opened = await automation(driver, 'openProjectMapWindow', params);
      assert.equal(opened.ok, true, JSON.stringify(opened));
      await waitFor('the map window', async () => {
        try {
          await switchToLabel(driver, `project-map-${BOOK_ID}`);
          return true;
        } catch {
          return false;
        }
      }, 60000);
      const shown = await waitFor(
        'the map',
        () =>
          driver.executeScript(
            `if (!document.querySelector(arguments[0])) return null;
             const marks = [...performance.getEntriesByType('resource').map((r) => r.name.split('/').pop() + '@' + r.responseEnd.toFixed(0)),
               ...performance.getEntriesByType('paint').map((p) => p.name + '@' + p.startTime.toFixed(0)),
               'dcl@' + performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd.toFixed(0)];
             return { at: performance.timeOrigin + performance.now(), origin: performance.timeOrigin, marks };`,
            MAP_SHOWN,
          ),
        120000,
      );
      await driver.close();
      await driver.switchTo().window(main);
      if (process.env.QV_BENCH_DETAIL) {
        console.log(`  window made in ${(shown.origin - started).toFixed(0)} ms, its page drew the map ${(shown.at - shown.origin).toFixed(0)} ms after it started loading`);
        console.log(`  ${shown.marks.join(' ')}`);
      }
      return shown.at - started;
    };

    const scans = [];
    const current = [];
    const stale = [];
    // One round first that is not counted: every page and the host warm.
    for (let round = 0; round <= RUNS; round++) {
      const scan = await scanOnce();
      assert.ok(scan.ms, JSON.stringify(scan));
      const currentMs = await openMap();
      editFile(join(project, keyFiles[round % keyFiles.length]));
      const staleMs = await openMap();
      if (round === 0) {
        console.log(`${scan.files} files scanned`);
        continue;
      }
      scans.push(scan.ms);
      current.push(currentMs);
      stale.push(staleMs);
      console.log(`round ${round}: scan ${scan.ms.toFixed(0)} ms, map window ${currentMs.toFixed(0)} ms (project unchanged), ${staleMs.toFixed(0)} ms (a file edited)`);
    }
    const scanMs = median(scans);
    console.log(`host scan: ${scanMs.toFixed(0)} ms (median of ${RUNS})`);
    console.log(`map window, project unchanged: ${median(current).toFixed(0)} ms, ratio ${(median(current) / scanMs).toFixed(2)} (goal <= 1.5, no rescan)`);
    console.log(`map window, a file edited:     ${median(stale).toFixed(0)} ms, ratio ${(median(stale) / scanMs).toFixed(2)} (goal <= 1.5)`);
    rmSync(bookPath, { recursive: true, force: true });
  } finally {
    await driver.quit();
    rmSync(work, { recursive: true, force: true });
  }
});
