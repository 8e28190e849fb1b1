// A run's edges, with the main window and a reader open on one book, against
// the scripted model holding the requests the test names: the polish of a
// chapter held (both windows say the chapter is being written, in the same
// words); a resumed failed book cancelled (both say cancelled, nothing
// failed); the windows' web process killed while a run writes (both come
// back where they were and say the run was interrupted); the application
// killed while a run writes and while a rewrite of changed chapters writes,
// then started again (every window says interrupted, one resume sends the
// requests for what is left, and every window agrees on what is left).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import {
  MAIN_CHAPTER_STATUSES,
  READER_CHANGED_CHAPTERS,
  READER_CHAPTER_STATUSES,
  appProcesses,
  attachSession,
  bridgeCall,
  openReaderWindow,
  pageHelpers,
  reloadWith,
  screenshot,
  startBookWithReader,
  startOwnApp,
  waitFor,
  waitForApp,
} from './support.mjs';

const KEY = 'sk-e2e-run-ends-0001';
const FILES = ['src/alpha.ts', 'src/beta.ts', 'src/gamma.ts'];
const TITLE = '运行之缘';

// What each window says of the book: chapter statuses by id, the run's step
// in words, and which banners show.
const MAIN_VIEW = `
  const has = (id) => !!document.querySelector('[data-testid="' + id + '"]');
  return {
    statuses: ${MAIN_CHAPTER_STATUSES},
    step: document.querySelector('.generation-progress-line')?.textContent ?? '',
    failed: has('run-failed'), stopped: has('run-stopped'), interrupted: has('run-interrupted'), reloaded: has('window-reloaded'),
    interruptedText: document.querySelector('[data-testid="run-interrupted"]')?.textContent ?? '',
  };`;
const READER_VIEW = `
  const has = (id) => !!document.querySelector('[data-testid="' + id + '"]');
  return {
    statuses: ${READER_CHAPTER_STATUSES},
    changed: ${READER_CHANGED_CHAPTERS},
    active: document.querySelector('.reader-toc-entry.active')?.dataset.sectionId ?? null,
    step: (document.querySelector('[data-testid="reader-run-step"]')?.textContent ?? '').replace(/^⚡\\s*/, ''),
    failed: has('reader-run-failed'), stopped: has('reader-run-stopped'), interrupted: has('reader-run-interrupted'),
    reloaded: has('window-reloaded'), headerResume: document.querySelectorAll('.reader-window-actions .btn-primary').length,
    interruptedText: document.querySelector('[data-testid="reader-run-interrupted"]')?.textContent ?? '',
  };`;

// Samples what a window says every 100 ms in its own page.
const startSampling = (view) => `
  const read = () => { ${view} };
  clearInterval(window.__qvSampler?.timer);
  const sampler = { samples: [] };
  sampler.timer = setInterval(() => sampler.samples.push(read()), 100);
  window.__qvSampler = sampler;`;
const STOP_SAMPLING = `
  clearInterval(window.__qvSampler?.timer);
  return window.__qvSampler?.samples ?? [];`;

describe("a run's life at its edges, in every window", () => {
  let session;
  let driver;
  let peer;
  let project;
  let mainHandle;
  let readerHandle;
  let book;

  const { css } = pageHelpers(() => driver);
  const loadBook = async () => {
    await driver.switchTo().window(mainHandle);
    return (await bridgeCall(driver, 'load_book_command', { bookPath: book.bookPath })).value;
  };
  const chapterRequests = (order) => peer.requestsOf('chapter').filter((r) => r.user.includes(`章节：第 ${order} 章`)).length;
  const inWindow = async (handle, script) => {
    await driver.switchTo().window(handle);
    return driver.executeScript(script);
  };
  const both = async () => ({ main: await inWindow(mainHandle, MAIN_VIEW), reader: await inWindow(readerHandle, READER_VIEW) });
  /** Waits until what both windows say passes `check`; the last seen is told on failure. */
  const bothSay = async (what, check) => {
    let seen;
    await waitFor(what, async () => check((seen = await both()))).catch((error) => {
      error.message += `: ${JSON.stringify(seen)}`;
      throw error;
    });
    return seen;
  };
  const click = async (handle, selector) => {
    await driver.switchTo().window(handle);
    const element = await driver.wait(until.elementLocated(By.css(selector)), 20000);
    await driver.wait(until.elementIsEnabled(element), 20000);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const clickButton = async (text) => {
    const element = await driver.wait(until.elementLocated(By.xpath(`//button[contains(normalize-space(.), "${text}")]`)), 20000);
    await driver.wait(until.elementIsEnabled(element), 20000);
    await element.click();
  };
  const shots = async (name) => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("document.querySelector('.workspace-chapters')?.scrollIntoView({ block: 'center' })");
    await screenshot(driver, `run-ends-${name}-main`);
    await driver.switchTo().window(readerHandle);
    await screenshot(driver, `run-ends-${name}-reader`);
  };

  /** Kills the application (as a crash or a kill would end it) and starts it again, with the book's workspace and reader open. */
  const killAndStart = async () => {
    const { app } = appProcesses();
    process.kill(app, 'SIGKILL');
    await waitFor('the application ended', async () => {
      try {
        process.kill(app, 0);
        return false;
      } catch {
        return true;
      }
    });
    // The driver's session went with the application. Started again as the
    // suite's own, the application outlives a session that ends with its pages.
    await Promise.race([driver.quit().catch(() => undefined), new Promise((resolve) => setTimeout(resolve, 5000))]);
    ownApp = await startOwnApp();
    await waitFor('the application started', async () => {
      try {
        return appProcesses().app === ownApp.pid;
      } catch {
        return false;
      }
    });
    driver = session.driver = await attachSession();
    mainHandle = session.mainHandle = await driver.getWindowHandle();
    await waitForApp(driver);
    await reloadWith(driver, { language: 'zh-CN' });
    // The shelf says the book's run was interrupted; the book opens from it.
    const card = await driver.wait(until.elementLocated(By.xpath(`//*[contains(@class, "book-card")][.//*[contains(., "${TITLE}")]]`)), 30000);
    await waitFor('the shelf to say the run was interrupted', async () => (await card.getText()).includes('已中断'));
    await screenshot(driver, 'run-ends-restart-shelf');
    await card.click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"] .workspace-chapter-list')), 30000);
    await openReaderWindow(driver, mainHandle, book);
    readerHandle = await driver.getWindowHandle();
  };

  /**
   * A new driver session attached to the running application (the session
   * before ended with the pages it drove), back on its main window and reader.
   */
  const reattach = async () => {
    await Promise.race([driver.quit().catch(() => undefined), new Promise((resolve) => setTimeout(resolve, 5000))]);
    driver = session.driver = await attachSession();
    let labels = [];
    await waitFor('the main window and the reader', async () => {
      labels = [];
      for (const handle of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(handle);
        labels.push([handle, await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? location.href')]);
      }
      const find = (label) => labels.find(([, named]) => named === label)?.[0];
      [mainHandle, readerHandle] = [find('main'), find(`reader-${book.id}`)];
      session.mainHandle = mainHandle;
      return Boolean(mainHandle && readerHandle);
    }).catch((error) => {
      error.message += `: ${JSON.stringify(labels)}`;
      throw error;
    });
    // The window the new session opened for itself is a main window too: it would answer run requests.
    for (const [handle, label] of labels) {
      if (!String(label).startsWith('automation-')) continue;
      await driver.switchTo().window(handle);
      await driver.close();
    }
    await driver.switchTo().window(mainHandle);
  };

  before(async () => {
    ({ session, driver, peer, mainHandle, readerHandle, project, book } = await startBookWithReader({ apiKey: KEY, title: TITLE, files: FILES, prefix: 'qv-run-ends-' }));
  });

  // The application the suite started itself, after the first one was killed.
  let ownApp = null;
  after(async () => {
    try {
      await session?.end();
    } finally {
      ownApp?.kill('SIGKILL');
    }
  });

  it('while a chapter is polished, both windows say it is being written, and say the step in the same words', async () => {
    peer.fault({ kind: 'polish', fault: { hold: true } });
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', times: 3, fault: { short: true } });
    await click(mainHandle, '.workspace-actions .btn-primary');
    await waitFor('the polish of chapter 1 held', async () => peer.held() === 1 && peer.requestsOf('polish').length === 1);
    for (const handle of [mainHandle, readerHandle]) await inWindow(handle, startSampling(handle === mainHandle ? MAIN_VIEW : READER_VIEW));
    const seen = await bothSay('both windows to say chapter 1 is polished', ({ main, reader }) =>
      main.statuses['ch-1'] === 'writing' && reader.statuses['ch-1'] === 'writing' && reader.step !== '' && main.step.includes(reader.step),
    );
    assert.match(seen.reader.step, /润色第 1 章/);
    // Sampled for a while as the polish stays held: never anything but being written.
    await waitFor('samples of the held polish', async () =>
      (await inWindow(mainHandle, 'return window.__qvSampler.samples.length')) >= 10 &&
      (await inWindow(readerHandle, 'return window.__qvSampler.samples.length')) >= 10,
    );
    await shots('polish-held');
    peer.release();
    await waitFor('the run to fail at chapter 2', async () => (await loadBook()).state.phase === 'failed');
    for (const handle of [mainHandle, readerHandle]) {
      const statuses = (await inWindow(handle, STOP_SAMPLING)).map((sample) => sample.statuses['ch-1']);
      // Being written until saved, then done: never pending or failed between.
      const changes = statuses.filter((status, i) => i === 0 || status !== statuses[i - 1]);
      assert.deepEqual(changes, ['writing', 'done'], `${handle === mainHandle ? 'main' : 'reader'}: ${JSON.stringify(changes)}`);
    }
  });

  it('a failed book resumed and cancelled is cancelled in both windows, in its state too, with nothing failed', async () => {
    await bothSay('both windows to say the run failed', ({ main, reader }) => main.failed && reader.failed);
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    const before = chapterRequests(2);
    await click(mainHandle, '[data-testid="run-failed"] .btn-primary');
    await waitFor('chapter 2 held', async () => peer.held() === 1 && chapterRequests(2) === before + 1);
    await click(mainHandle, '.global-pipeline-actions .btn:last-child');
    peer.release();
    await waitFor('the cancel stored', async () => (await loadBook()).state.phase === 'cancelled');
    const { state } = await loadBook();
    assert.deepEqual(state.failedChapterIds, []);
    assert.equal(state.failureReason, undefined);
    const seen = await bothSay('both windows to say cancelled, and not failed', ({ main, reader }) =>
      main.stopped && reader.stopped && !main.failed && !reader.failed && main.statuses['ch-2'] === 'pending' && reader.statuses['ch-2'] === 'pending',
    );
    assert.equal(seen.reader.headerResume, 0, 'the reader offers one way to resume');
    await shots('cancelled');
  });

  it('the application killed while a run writes, then started: every window says interrupted, and one resume writes only what is left', async () => {
    // Resumed from the reader; chapter 3 held while the run writes it.
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', fault: { hold: true } });
    await click(readerHandle, '[data-testid="reader-run-stopped"] button');
    await waitFor('chapter 2 saved and chapter 3 held', async () => peer.held() === 1 && chapterRequests(3) === 1 && (await loadBook()).chapters.length === 2);
    await killAndStart();
    const seen = await bothSay('both windows to say the run was interrupted', ({ main, reader }) =>
      main.interrupted && reader.interrupted && !main.failed && !reader.failed && reader.step === '' && main.statuses['ch-3'] === 'pending' && reader.statuses['ch-3'] === 'pending',
    );
    assert.match(seen.reader.interruptedText, /从第 3 章继续/);
    assert.equal(seen.reader.headerResume, 0);
    await shots('restarted-mid-run');
    peer.release();
    const requests = peer.requestsOf('chapter').length;
    const frontmatter = peer.requestsOf('frontmatter').length;
    await click(readerHandle, '[data-testid="reader-run-interrupted"] button');
    await waitFor('the book completed', async () => (await loadBook()).meta.status === 'completed');
    assert.deepEqual(
      peer.requestsOf('chapter').slice(requests).map((r) => r.user.match(/章节：第 (\d+) 章/)?.[1]),
      ['3'],
      'only the chapter left is written',
    );
    assert.equal(peer.requestsOf('frontmatter').length, frontmatter + 1);
    await bothSay('both windows to say the book is whole', ({ main, reader }) =>
      !main.interrupted && !reader.interrupted && Object.values(reader.statuses).every((s) => s === 'done') && Object.values(main.statuses).every((s) => s === 'done'),
    );
  });

  it('a rewrite the application ended half-way is resumed with exactly what it left, and every window agrees on what is left', async () => {
    for (const file of ['src/beta.ts', 'src/gamma.ts']) {
      const path = join(project, file);
      writeFileSync(path, readFileSync(path, 'utf8').replace('3 = 3;', '3 = 33;'));
    }
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', fault: { hold: true } });
    const before = { 2: chapterRequests(2), 3: chapterRequests(3) };
    await driver.switchTo().window(mainHandle);
    await clickButton('检测源码变更');
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await clickButton('重写选中的 2 个章节');
    await waitFor('chapter 2 rewritten and chapter 3 held', async () => {
      const { state } = await loadBook();
      return peer.held() === 1 && chapterRequests(3) === before[3] + 1 && JSON.stringify(state.incrementalUpdate?.chapterIds) === '["ch-3"]';
    });
    assert.equal(chapterRequests(2), before[2] + 1);
    await killAndStart();
    peer.release();
    const seen = await bothSay('both windows to say the rewrite was interrupted with one chapter left, and only it changed', ({ main, reader }) =>
      main.interrupted && reader.interrupted && JSON.stringify(reader.changed) === '["ch-3"]',
    );
    assert.match(seen.main.interruptedText, /还有 1 个章节待更新.*继续更新/);
    assert.match(seen.reader.interruptedText, /还有 1 个章节待更新.*继续更新/);
    await shots('restarted-mid-rewrite');
    // The change dialog lists what is left, as the other views do.
    await driver.switchTo().window(mainHandle);
    await clickButton('检测源码变更');
    const dialog = await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await waitFor('the dialog to list chapter 3 alone', async () => (await dialog.getText()).includes('重写选中的 1 个章节'));
    await screenshot(driver, 'run-ends-restarted-dialog');
    await (await css('.diff-dialog .radar-close')).click();
    await waitFor('the dialog closed', async () => (await driver.findElements(By.css('.diff-dialog'))).length === 0);

    const requests = peer.requestsOf('chapter').length;
    const oldHash = (await loadBook()).meta.sourceHash;
    await click(mainHandle, '[data-testid="run-interrupted"] .btn-primary');
    await waitFor('the new source recorded', async () => (await loadBook()).meta.sourceHash !== oldHash);
    assert.deepEqual(
      peer.requestsOf('chapter').slice(requests).map((r) => r.user.match(/章节：第 (\d+) 章/)?.[1]),
      ['3'],
      'only the chapter the rewrite left is written',
    );
    await bothSay('both windows whole, with no change warned', ({ main, reader }) => !main.interrupted && !reader.interrupted && reader.changed.length === 0);
    await shots('rewrite-resumed');
  });
  it("the windows' web process ended while a rewrite writes: both windows come back where they were, the run interrupted, and resume finishes it", async () => {
    await click(readerHandle, '.reader-toc-entry[data-section-id="ch-2"]');
    await bothSay('the reader at chapter 2', ({ reader }) => reader.active === 'ch-2');
    const path = join(project, 'src/alpha.ts');
    writeFileSync(path, readFileSync(path, 'utf8').replace('alpha3 = 3;', 'alpha3 = 333;'));
    peer.fault({ kind: 'chapter', match: '章节：第 1 章', fault: { hold: true } });
    const before = chapterRequests(1);
    await driver.switchTo().window(mainHandle);
    await clickButton('检测源码变更');
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await clickButton('重写选中的 1 个章节');
    await waitFor('chapter 1 held', async () => peer.held() === 1 && chapterRequests(1) === before + 1);
    // A chapter rewritten stays readable (done) while both windows say the step.
    await bothSay('both windows to say chapter 1 is rewritten', ({ main, reader }) => /正在撰写第 1 章/.test(reader.step) && main.step.includes(reader.step));

    const killed = Date.now();
    const { web } = appProcesses();
    console.log(`killing the web processes ${web.join(', ')}`);
    for (const pid of web) process.kill(pid, 'SIGKILL');
    // The driver's session ends with the pages it drove; a new one attaches to the application.
    await reattach();
    const seen = await bothSay('both windows back, each where it was, saying the run was interrupted', ({ main, reader }) =>
      main.reloaded && reader.reloaded && main.interrupted && reader.interrupted && reader.active === 'ch-2',
    );
    console.log(`both windows were back ${Date.now() - killed} ms after their web process was killed`);
    assert.match(seen.main.interruptedText, /还有 1 个章节待更新.*继续更新/);
    assert.equal(seen.reader.headerResume, 0, 'the reader offers one way to resume');
    await shots('web-process-ended');
    // The request of the run that ended with its page answers into nothing.
    peer.release();
    const requests = peer.requestsOf('chapter').length;
    const oldHash = (await loadBook()).meta.sourceHash;
    await click(readerHandle, '[data-testid="reader-run-interrupted"] button');
    let last;
    await waitFor('the rewrite finished', async () => (last = await loadBook()).meta.sourceHash !== oldHash).catch(async (error) => {
      const reader = await inWindow(readerHandle, READER_VIEW).catch(() => null);
      error.message += `: ${JSON.stringify({ state: last?.state, liveRun: last?.liveRun, held: peer.held(), requests: peer.requestsOf('chapter').length - requests, reader })}`;
      throw error;
    });
    assert.deepEqual(peer.requestsOf('chapter').slice(requests).map((r) => r.user.match(/章节：第 (\d+) 章/)?.[1]), ['1']);
    await bothSay('both windows whole, with no change warned', ({ main, reader }) => !main.interrupted && !reader.interrupted && reader.changed.length === 0);
  });
});
