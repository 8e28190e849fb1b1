// A whole-book run whose chapter 2 always fails, in the real application
// against the scripted model peer: started once from the book workspace's
// button and once from the reader window's run request (the event other
// windows send to the main window). Each time the main window says why (and
// the reader that asked, too), the book shows that it failed at chapter 2 and offers to resume, and the resumed
// run (the fault gone) writes the missing chapters only and finishes the book. After a restart
// (the main page loaded afresh) the workspace and a new reader window still say why. A run
// resumed from the reader leaves the workspace on screen in the main window showing the book
// complete, with no failure left beside it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { PATIENCE_MS, bridgeOk, constantLines, filesOf, openReaderWindow, pageHelpers, screenshot, startScriptedSession, switchToLabel, waitFor, waitForApp, writeProject } from './support.mjs';

const KEY = 'sk-e2e-generation-failure-0001';
const REASON = '第二章的模型服务暂不可用';

const FILES = { 'src/main.ts': 'main', 'src/loop.ts': 'loop', 'src/queue.ts': 'queue' };
const writeFixture = () => writeProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-gen-fail-');

const chapters = ['main', 'loop', 'queue'].map((stem, i) => ({
  id: `ch-${i + 1}`,
  order: i + 1,
  title: `第 ${i + 1} 章：${stem}`,
  summary: `第 ${i + 1} 章讲解 ${stem}。`,
  keyFiles: [`src/${stem}.ts`],
  dependsOn: [],
}));

describe('a run whose chapter 2 always fails', () => {
  let session;
  let driver;
  let peer;
  let project;
  let mainHandle;

  const { css, count } = pageHelpers(() => driver);
  const textOf = (selector) => driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? null', selector);
  const chapterRequests = (order) => peer.requestsOf('chapter').filter((r) => r.user.includes(`章节：第 ${order} 章`)).length;
  const loadBook = (bookPath) => bridgeOk(driver, 'load_book_command', { bookPath });

  /** A saved outline of three chapters, none written; answers its summary as the shelf lists it. */
  const planBook = async (id, title) => {
    const meta = { id, title, projectName: 'fixture', sourcePath: project, status: 'draft', bookLanguage: 'zh-CN', chapterCount: chapters.length };
    await bridgeOk(driver, 'save_book_outline_command', {
      sourcePath: project,
      meta,
      outline: { bookTitle: title, summary: '一本测试书。', chapters },
      glossary: { terms: [] },
    });
    // The main window's lists learn of it as of any saved book.
    await driver.executeScript("window.dispatchEvent(new Event('quorvelant-books-changed'))");
    return (await bridgeOk(driver, 'list_books_command')).find((b) => b.id === id);
  };
  const failChapter2 = () => {
    peer.reset();
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', times: 1000, fault: { status: 503, retryAfter: 0, message: REASON } });
  };

  /** Shows the home shelf of the main window. */
  const home = async () => {
    await driver.switchTo().window(mainHandle);
    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    await driver.wait(until.elementLocated(By.css('.book-card')), 10000);
  };
  /** Opens a book's workspace from the home shelf. */
  const openWorkspace = async (title) => {
    await home();
    // The card itself, not the grid around it (whose class also begins with "book-card").
    const card = By.xpath(`//*[contains(concat(' ', normalize-space(@class), ' '), ' book-card ')][.//*[text()='${title}']]`);
    // The shelf reorders while its list reloads: the card is clicked once it stays in place.
    let last = '';
    const steady = await waitFor(`the card of ${title} in place`, async () => {
      const found = await driver.findElements(card);
      if (found.length === 0) return null;
      const rect = JSON.stringify(await found[0].getRect());
      const still = rect === last;
      last = rect;
      return still ? found[0] : null;
    });
    await steady.click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), PATIENCE_MS);
  };


  /** The workspace says the run failed at chapter 2 with the reason, and the book's files say so too. */
  const expectFailedAtChapter2 = async (book) => {
    // The reason shows at once; the failed chapter once the book is read again.
    const failed = await waitFor('the failed chapter in the workspace', async () => {
      const text = await textOf('[data-testid="run-failed"]');
      return text && /生成在第 2 章（第 2 章：loop）失败/.test(text) ? text : null;
    }, 20000);
    assert.ok(failed.includes(REASON), failed);
    assert.match(await textOf('[data-testid="run-failed"] button'), /从第 2 章继续生成/);
    await waitFor('the run banner to go', async () => (await count('.global-pipeline-banner')) === 0);
    const loaded = await loadBook(book.bookPath);
    assert.deepEqual(loaded.chapters.map((c) => c.order), [1]);
    assert.deepEqual([loaded.state.phase, loaded.state.failedChapterIds], ['failed', ['ch-2']]);
    assert.equal(loaded.meta.status, 'failed');
    // The runner alone retries a chapter: three attempts, each one request.
    assert.equal(chapterRequests(2), 3);
  };

  /** Resumes from the workspace without the fault: chapters 2 and 3 only are written and the book is done. */
  const resume = async (book) => {
    peer.reset();
    await (await css('[data-testid="run-failed"] button')).click();
    await waitFor('the book finished', async () => (await loadBook(book.bookPath)).meta.status === 'completed', 60000);
    await waitFor('the run to end', async () => (await count('.global-pipeline-banner')) === 0, 30000);
    assert.deepEqual([1, 2, 3].map(chapterRequests), [0, 1, 1]);
    const loaded = await loadBook(book.bookPath);
    assert.deepEqual(loaded.chapters.map((c) => c.order), [1, 2, 3]);
    assert.deepEqual([loaded.state.phase, loaded.state.failedChapterIds], ['done', []]);
    await waitFor('the done notice', async () => /全书已生成：/.test((await textOf('.success-banner')) ?? ''), 15000);
    assert.equal(await count('[data-testid="run-failed"]'), 0);
  };

  before(async () => {
    project = writeFixture();
    session = await startScriptedSession({ apiKey: KEY, projects: project });
    ({ driver, peer, mainHandle } = session);
  });

  after(() => session?.end());

  it("started from the workspace's button", async () => {
    const book = await planBook('e2e-fail-button', '按钮失败之书');
    await openWorkspace(book.title);
    failChapter2();
    await (await css('.workspace-actions .btn-primary')).click();
    await expectFailedAtChapter2(book);
    await screenshot(driver, 'generation-failure-workspace');
    // A restart forgets the run; the reason stored with the failure is still said.
    assert.ok((await loadBook(book.bookPath)).state.failureReason?.includes(REASON));
    await driver.navigate().refresh();
    await waitForApp(driver);
    await openWorkspace(book.title);
    await expectFailedAtChapter2(book);
    await screenshot(driver, 'generation-failure-after-restart');
    await openReaderWindow(driver, mainHandle, book);
    const said = await waitFor('the stored reason in a new reader', async () => {
      const text = await textOf('[data-testid="reader-run-failed"]');
      return text && text.includes(REASON) ? text : null;
    }, 15000);
    assert.match(said, /生成在第 2 章（第 2 章：loop）失败/);
    await screenshot(driver, 'generation-failure-after-restart-reader');
    // The failed chapter's page says it failed, and why, not that it waits to be written.
    await (await css('.reader-toc-entry[data-section-id="ch-2"]')).click();
    const page = await waitFor('the failed chapter page', async () => {
      const text = await textOf('[data-testid="reader-pending-card"]');
      return text && text.includes(REASON) ? text : null;
    }, 15000);
    assert.match(page, /第 2 章生成失败/);
    assert.doesNotMatch(page, /尚未生成/);
    await screenshot(driver, 'generation-failure-chapter-page');
    await driver.close();
    await driver.switchTo().window(mainHandle);
    await resume(book);
    await screenshot(driver, 'generation-failure-resumed');
  });

  it("started through the run request of the reader's continue", async () => {
    // The notice of the book finished before is still on screen.
    await home();
    assert.match((await textOf('.success-banner')) ?? '', /全书已生成：/);
    const book = await planBook('e2e-fail-request', '请求失败之书');
    failChapter2();
    await openReaderWindow(driver, mainHandle, book);
    await (await driver.wait(until.elementLocated(By.css('.reader-window-actions .btn-primary')), 15000)).click();
    await driver.switchTo().window(mainHandle);
    // The run ends in the main window: its error banner names the reason and the stale notice is gone.
    const banner = await waitFor('the error banner', () => textOf('.notice-dock > .error-banner'), 30000);
    assert.ok(banner.includes('第 2 章（第 2 章：loop）撰写失败'), banner);
    assert.ok(banner.includes(REASON), banner);
    assert.equal(await count('.success-banner'), 0);
    await screenshot(driver, 'generation-failure-request-home');
    await switchToLabel(driver, `reader-${book.id}`);
    // The reader that asked says so itself: the failed chapter, the reason and the way on.
    const said = await waitFor('the failure in the reader', async () => {
      const text = await textOf('[data-testid="reader-run-failed"]');
      return text && text.includes(REASON) && /生成在第 2 章（第 2 章：loop）失败/.test(text) ? text : null;
    }, 20000);
    assert.match(said, /从第 2 章继续生成/);
    await screenshot(driver, 'generation-failure-request-reader');
    await driver.close();
    await driver.switchTo().window(mainHandle);

    await openWorkspace(book.title);
    await expectFailedAtChapter2(book);
    await screenshot(driver, 'generation-failure-request-workspace');
    await resume(book);
  });

  it('resumed from the reader window, leaves the workspace in the main window complete and without a failure', async () => {
    const book = await planBook('e2e-fail-reader-resume', '读者续写之书');
    await openWorkspace(book.title);
    failChapter2();
    await (await css('.workspace-actions .btn-primary')).click();
    await expectFailedAtChapter2(book);

    // The workspace stays on screen in the main window while the reader asks for the run.
    peer.reset();
    await openReaderWindow(driver, mainHandle, book);
    await (await driver.wait(until.elementLocated(By.css('[data-testid="reader-run-failed"] button')), PATIENCE_MS)).click();
    await driver.switchTo().window(mainHandle);
    await waitFor('the book finished', async () => (await loadBook(book.bookPath)).meta.status === 'completed');
    const statuses = () =>
      driver.executeScript("return [...document.querySelectorAll('.workspace-chapter-list .badge')].map((badge) => badge.dataset.status).join(',')");
    await waitFor(
      'the workspace showing the book complete',
      async () =>
        (await count('.global-pipeline-banner')) === 0 &&
        (await count('.workspace-chapters .status-done')) === 1 &&
        (await statuses()) === 'done,done,done',
    );
    await screenshot(driver, 'generation-failure-resumed-from-reader-main');
    assert.equal(await count('[data-testid="run-failed"]'), 0);
    assert.equal(await count('.notice-dock .error-banner'), 0);
    assert.match((await textOf('.success-banner')) ?? '', /全书已生成：/);
    await switchToLabel(driver, `reader-${book.id}`);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });
});
