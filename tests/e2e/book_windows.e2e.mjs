// The main window and a reader open on the same book, against the scripted
// model holding each chapter until the test lets it answer: a fresh run that
// fails at chapter 2, a resume asked for from the reader that fails at chapter
// 3, a resume from the main window that finishes the book, a rewrite of the
// chapter a source change reached, asked for from the reader, and a cancelled
// rewrite. After each step both windows show the chapter states and change
// warnings of the book's files, with no refresh; while a run writes, both
// windows are sampled every 100 ms and no chapter goes back from done. At
// 1280×800 and 1000×700 the book tier keeps most of the window's height with
// the notices and the run's banner showing. The main window started again
// with the book on the shelf never says the shelf is empty. A change another
// process makes to the book's files reaches both windows too.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import {
  MAIN_CHAPTER_STATUSES,
  READER_CHANGED_CHAPTERS,
  READER_CHAPTER_STATUSES,
  bridgeCall,
  pageHelpers,
  screenshot,
  startBookWithReader,
  switchToLabel,
  waitFor,
  waitForApp,
} from './support.mjs';

const KEY = 'sk-e2e-book-windows-0001';
const FILES = ['src/alpha.ts', 'src/beta.ts', 'src/gamma.ts'];
const TITLE = '三窗同书';

// What each window shows of every chapter (its status by chapter id) and which
// chapters it warns the source changed under; read in the page in one step.
const MAIN_VIEW = `
  return {
    statuses: ${MAIN_CHAPTER_STATUSES},
    sourceChanged: !!document.querySelector('[data-testid="book-workspace"] [data-testid="source-changed-badge"]'),
    failed: !!document.querySelector('[data-testid="run-failed"]'),
  };`;
const READER_VIEW = `
  return {
    statuses: ${READER_CHAPTER_STATUSES},
    changed: ${READER_CHANGED_CHAPTERS},
    failed: !!document.querySelector('[data-testid="reader-run-failed"]'),
  };`;

// Samples a window's chapter statuses every 100 ms in its own page, and keeps
// every chapter that went back from done (with what it went to).
const startSampling = (view) => `
  const read = () => { ${view} };
  clearInterval(window.__qvSampler?.timer);
  const sampler = { samples: 0, back: [], last: {} };
  sampler.timer = setInterval(() => {
    const { statuses } = read();
    if (Object.keys(statuses).length === 0) return;
    sampler.samples++;
    for (const [id, status] of Object.entries(statuses)) {
      if (sampler.last[id] === 'done' && status !== 'done') sampler.back.push(id + ': done -> ' + status);
      sampler.last[id] = status;
    }
  }, 100);
  window.__qvSampler = sampler;`;
const STOP_SAMPLING = `
  const sampler = window.__qvSampler;
  clearInterval(sampler?.timer);
  return sampler ? { samples: sampler.samples, back: sampler.back } : null;`;

describe('every window shows a book as its files are', () => {
  let session;
  let driver;
  let peer;
  let project;
  let mainHandle;
  let readerHandle;
  let book;

  const { css, count } = pageHelpers(() => driver);
  const loadBook = async () => {
    await driver.switchTo().window(mainHandle);
    return (await bridgeCall(driver, 'load_book_command', { bookPath: book.bookPath })).value;
  };
  const chapterRequests = (order) => peer.requestsOf('chapter').filter((r) => r.user.includes(`章节：第 ${order} 章`)).length;
  const clickButton = async (text) => {
    const element = await driver.wait(until.elementLocated(By.xpath(`//button[contains(normalize-space(.), "${text}")]`)), 20000);
    await driver.wait(until.elementIsEnabled(element), 20000);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const inWindow = async (handle, script) => {
    await driver.switchTo().window(handle);
    return driver.executeScript(script);
  };

  /** Each chapter's status as the book's files say it: done when saved, failed when the last run failed at it. */
  const onDisk = async () => {
    const loaded = await loadBook();
    const saved = new Set(loaded.chapters.map((c) => c.id));
    const failedRun = loaded.state?.phase === 'failed' ? new Set(loaded.state.failedChapterIds ?? []) : new Set();
    return Object.fromEntries(
      loaded.outline.chapters.map((c) => [c.id, saved.has(c.id) ? 'done' : failedRun.has(c.id) ? 'failed' : 'pending']),
    );
  };

  /**
   * Waits until both windows show the chapter states the files hold and warn of
   * the changed source under exactly `changed`; no refresh is asked for.
   */
  const sorted = (statuses) => JSON.stringify(Object.entries(statuses).sort(([a], [b]) => a.localeCompare(b)));
  const agree = async (what, { changed = [], failed = false } = {}) => {
    const disk = await onDisk();
    const started = Date.now();
    let seen;
    await waitFor(`both windows to agree with the files ${what}`, async () => {
      const main = await inWindow(mainHandle, MAIN_VIEW);
      const reader = await inWindow(readerHandle, READER_VIEW);
      seen = { disk, main, reader };
      return (
        sorted(main.statuses) === sorted(disk) &&
        sorted(reader.statuses) === sorted(disk) &&
        main.sourceChanged === changed.length > 0 &&
        JSON.stringify(reader.changed.sort()) === JSON.stringify(changed) &&
        main.failed === failed &&
        reader.failed === failed
      );
    }).catch((error) => {
      error.message += `: ${JSON.stringify(seen)}`;
      throw error;
    });
    console.log(`${what}: windows agreed after ${Date.now() - started} ms`);
    return disk;
  };

  const sampleBoth = async () => {
    for (const [handle, view] of [[mainHandle, MAIN_VIEW], [readerHandle, READER_VIEW]]) {
      await driver.switchTo().window(handle);
      await driver.executeScript(startSampling(view));
    }
  };
  const noneWentBack = async () => {
    for (const handle of [mainHandle, readerHandle]) {
      const sampler = await inWindow(handle, STOP_SAMPLING);
      assert.ok(sampler && sampler.samples > 0, 'the window was sampled');
      assert.deepEqual(sampler.back, [], 'no chapter goes back from done');
    }
  };
  const shots = async (name) => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("document.querySelector('.workspace-chapters')?.scrollIntoView({ block: 'center' })");
    await screenshot(driver, `windows-${name}-main`);
    await driver.switchTo().window(readerHandle);
    await screenshot(driver, `windows-${name}-reader`);
  };
  /**
   * At 1280×800 and 1000×700, with the notices of the moment (the run's
   * banner too while it runs), the book tier keeps most of the window's height.
   */
  const workingHeights = async (what) => {
    await driver.switchTo().window(mainHandle);
    for (const [width, height] of [[1280, 800], [1000, 700]]) {
      await driver.manage().window().setRect({ width, height });
      await waitFor('the window size', async () => (await driver.executeScript('return window.innerWidth')) <= width);
      const seen = await driver.executeScript(`
        const tier = document.querySelector('.workbench-tier');
        const notices = [...document.querySelectorAll('.notice-dock > *, .sidebar-notices > *, .overlay-notices > *')].length;
        return { window: window.innerHeight, tier: tier ? tier.clientHeight : 0, notices,
                 banner: Math.round(document.querySelector('.global-pipeline-banner')?.getBoundingClientRect().height ?? 0) };`);
      console.log(`${what} at ${width}×${height}: ${JSON.stringify(seen)}`);
      assert.ok(seen.tier >= 0.6 * seen.window, `${what} at ${width}×${height}: ${JSON.stringify(seen)}`);
      await screenshot(driver, `windows-height-${what}-${width}`);
    }
    await driver.manage().window().setRect({ width: 1280, height: 800 });
  };
  /** The user comes back to the application after editing the source elsewhere. */
  const backToTheWindows = async () => {
    for (const handle of [readerHandle, mainHandle]) await inWindow(handle, "window.dispatchEvent(new Event('blur')); window.dispatchEvent(new Event('focus'))");
  };
  const edit = (file, from, to) => {
    const path = join(project, file);
    writeFileSync(path, readFileSync(path, 'utf8').replace(from, to));
  };

  before(async () => {
    ({ session, driver, peer, mainHandle, readerHandle, project, book } = await startBookWithReader({ apiKey: KEY, title: TITLE, files: FILES, prefix: 'qv-windows-' }));
  });

  after(() => session?.end());

  it('a fresh run from the main window, failing at chapter 2', async () => {
    await agree('before any run');
    await workingHeights('notices');
    peer.fault({ kind: 'chapter', match: '章节：第 1 章', fault: { hold: true } });
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', times: 3, fault: { short: true } });
    await driver.switchTo().window(mainHandle);
    await (await css('.workspace-actions .btn-primary')).click();
    await waitFor('chapter 1 held', async () => peer.held() === 1);
    await sampleBoth();
    await shots('fresh-run-writing');
    await workingHeights('run');
    peer.release();
    await waitFor('the run to fail', async () => (await loadBook()).state.phase === 'failed');
    await noneWentBack();
    assert.deepEqual(await agree('after the failed run', { failed: true }), { 'ch-1': 'done', 'ch-2': 'failed', 'ch-3': 'pending' });
    await shots('fresh-run-failed');
  });

  it('a resume asked for from the reader, failing at chapter 3', async () => {
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', times: 3, fault: { short: true } });
    const before = chapterRequests(2);
    await driver.switchTo().window(readerHandle);
    await (await css('[data-testid="reader-run-failed"] button')).click();
    await waitFor('chapter 2 held', async () => peer.held() === 1 && chapterRequests(2) === before + 1);
    await sampleBoth();
    await shots('reader-resume-writing');
    peer.release();
    await waitFor('the run to fail again', async () => {
      const loaded = await loadBook();
      return loaded.state.phase === 'failed' && loaded.chapters.length === 2;
    });
    await noneWentBack();
    assert.deepEqual(await agree('after the resume from the reader', { failed: true }), { 'ch-1': 'done', 'ch-2': 'done', 'ch-3': 'failed' });
    // The reader names the chapter the run failed at now, not the one before.
    assert.match(await inWindow(readerHandle, 'return document.querySelector(\'[data-testid="reader-run-failed"] strong\').textContent'), /第 3 章/);
    await shots('reader-resume-failed');
  });

  it('a resume from the main window finishes the book, and the reader follows it', async () => {
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', fault: { hold: true } });
    peer.fault({ kind: 'frontmatter', fault: { hold: true } });
    await driver.switchTo().window(mainHandle);
    await (await css('[data-testid="run-failed"] .btn-primary')).click();
    await waitFor('chapter 3 held', async () => peer.held() === 1 && chapterRequests(3) === 4);
    await sampleBoth();
    peer.release();
    // While the book is assembled, the workspace does not say it is complete.
    await waitFor('the front matter held', async () => peer.held() === 1 && peer.requestsOf('frontmatter').length === 1);
    assert.equal(await inWindow(mainHandle, "return document.querySelectorAll('.workspace-chapters-head .status-done').length"), 0);
    await screenshot(driver, 'windows-assembling-main');
    peer.release();
    await waitFor('the book stored', async () => (await loadBook()).meta.status === 'completed');
    await noneWentBack();
    assert.deepEqual(await agree('after the resume from the main window'), { 'ch-1': 'done', 'ch-2': 'done', 'ch-3': 'done' });
    // Nothing is left to write: no window offers a resume.
    await driver.switchTo().window(readerHandle);
    await waitFor('the reader to offer no resume', async () => (await count('.reader-window-actions .btn-primary, [data-testid^="reader-run-"]')) === 0);
    await shots('main-resume-done');
  });

  it('a rewrite of the changed chapter asked for from the reader clears the warning in every window', async () => {
    edit('src/beta.ts', 'beta3 = 3;', 'beta3 = 33;');
    await backToTheWindows();
    await agree('after the source changed', { changed: ['ch-2'] });
    await driver.switchTo().window(readerHandle);
    await (await css('.reader-toc-entry[data-section-id="ch-2"]')).click();
    await driver.wait(until.elementLocated(By.css('.reader-change-banner')), 20000);
    await shots('source-changed');
    const before = chapterRequests(2);
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    await (await driver.wait(until.elementLocated(By.css('.reader-change-banner button')), 20000)).click();
    await driver.switchTo().window(mainHandle);
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await clickButton('重写选中的 1 个章节');
    await waitFor('chapter 2 held', async () => peer.held() === 1 && chapterRequests(2) === before + 1);
    await sampleBoth();
    const oldHash = (await loadBook()).meta.sourceHash;
    peer.release();
    await waitFor('the new source recorded', async () => (await loadBook()).meta.sourceHash !== oldHash);
    await noneWentBack();
    await agree('after the rewrite');
    await driver.switchTo().window(readerHandle);
    assert.equal(await count('.reader-change-banner'), 0);
    await shots('rewritten');
  });

  it('a cancelled rewrite leaves the book complete, cancelled and not failed, its warning kept', async () => {
    edit('src/gamma.ts', 'gamma3 = 3;', 'gamma3 = 33;');
    await backToTheWindows();
    await agree('after the second source change', { changed: ['ch-3'] });
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', fault: { hold: true } });
    const before = chapterRequests(3);
    await driver.switchTo().window(mainHandle);
    await clickButton('检测源码变更');
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await clickButton('重写选中的 1 个章节');
    await waitFor('chapter 3 held', async () => peer.held() === 1 && chapterRequests(3) === before + 1);
    await sampleBoth();
    await driver.switchTo().window(mainHandle);
    await screenshot(driver, 'windows-cancel-writing-main');
    await (await css('.global-pipeline-actions .btn:last-child')).click();
    peer.release();
    await waitFor('the cancel stored', async () => (await loadBook()).state.phase === 'cancelled');
    await noneWentBack();
    await agree('after the cancel', { changed: ['ch-3'] });
    await driver.switchTo().window(mainHandle);
    await driver.wait(until.elementLocated(By.css('[data-testid="update-stopped"]')), 20000);
    await shots('cancelled');
  });

  it("another process's change to the book's files reaches both windows, also while it keeps writing", async () => {
    const chapters = join(book.bookPath, 'chapters');
    const third = join(chapters, readdirSync(chapters).find((name) => name.startsWith('03-')));
    const text = readFileSync(third, 'utf8');
    // Another instance of the application takes the chapter away, then writes it again.
    rmSync(third);
    assert.equal((await agree('after another process removed chapter 3', { changed: ['ch-3'] }))['ch-3'], 'pending');
    await shots('outside-removed');
    writeFileSync(third, text);
    assert.equal((await agree('after another process wrote chapter 3 again', { changed: ['ch-3'] }))['ch-3'], 'done');
    // One that keeps writing the book (its first chapter, as it is, every 50 ms)
    // holds no change back while it goes on.
    const first = join(chapters, readdirSync(chapters).find((name) => name.startsWith('01-')));
    const firstText = readFileSync(first, 'utf8');
    const writing = setInterval(() => writeFileSync(first, firstText), 50);
    try {
      rmSync(third);
      assert.equal((await agree('while another process keeps writing', { changed: ['ch-3'] }))['ch-3'], 'pending');
    } finally {
      clearInterval(writing);
    }
    writeFileSync(third, text);
    assert.equal((await agree('after the other process stopped', { changed: ['ch-3'] }))['ch-3'], 'done');
  });

  it('the main window started again with the book on the shelf never says the shelf is empty', async () => {
    await driver.switchTo().window(mainHandle);
    await (await driver.wait(until.elementLocated(By.css('.sidebar-nav .nav-item')), 20000)).click();
    await driver.executeScript('location.reload()');
    // Looked at as often as the driver can until the shelf shows the book.
    const empty = '尚未生成任何解读书籍';
    await waitFor('the shelf with the book', async () => {
      const page = await driver.executeScript('return [document.body?.innerText ?? "", document.querySelectorAll(".book-card").length]');
      assert.ok(!page[0].includes(empty) && !page[0].includes('emptyShelfTitle'), 'the empty shelf was shown');
      return page[1] > 0;
    });
    await waitForApp(driver);
    await screenshot(driver, 'windows-restart-shelf');
    await switchToLabel(driver, `reader-${book.id}`);
  });
});
