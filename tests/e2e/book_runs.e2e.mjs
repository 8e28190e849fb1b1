// Runs started away from the workspace's own buttons, in the real application
// against the scripted model peer: a run asked for from the reader window
// (the main window writes the remaining chapter and the reader follows it), a
// finished book regenerated whole after a source change (cancelled once, the
// book staying complete, then resumed but failing to assemble the book, then
// resumed again to assemble it alone: the source-changed mark gone), the reader's change notice leading
// to the workspace's rewrite (cancelled once, then failed once, the book
// staying complete, then resumed) and going once it is done, and a second project
// whose book tier shows only its own books.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { automation, bookOutline, bridgeCall, constantLines, filesOf, openReaderWindow, openRecentBookTier, pageHelpers, screenshot, startScriptedSession, switchToLabel, switchToNewLabel, waitFor, writeProject } from './support.mjs';

const KEY = 'sk-e2e-book-runs-0001';

const outline = (title, files) =>
  bookOutline(title, files, {
    subject: '模块',
    summary: '一本关于两个模块的测试书。',
    term: { term: '模块', definition: '一组相关的代码。', plainExplanation: '像一个抽屉。', firstChapterId: 'ch-1' },
  });

describe('runs started from the reader and from the change dialog', () => {
  const SECOND = { 'lib/only.ts': 'only' };
  let session;
  let driver;
  let peer;
  let first;
  let second;
  let mainHandle;
  let book;

  const { css, count } = pageHelpers(() => driver);
  const clickButton = async (text) => {
    const element = await driver.wait(until.elementLocated(By.xpath(`//button[contains(normalize-space(.), "${text}")]`)), 20000);
    await driver.wait(until.elementIsEnabled(element), 20000);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const loadBook = async (bookPath) => (await bridgeCall(driver, 'load_book_command', { bookPath })).value;
  const textOf = (selector) => driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? null', selector);
  const chapterRequests = (order) => peer.requestsOf('chapter').filter((r) => r.user.includes(`章节：第 ${order} 章`)).length;
  const writeRunProject = (stems) => writeProject(filesOf(stems, (stem) => constantLines(stem, 20)), 'qv-road-run-');
  const openRecent = async (path) => {
    await driver.switchTo().window(mainHandle);
    await openRecentBookTier(driver, path);
  };

  before(async () => {
    first = writeRunProject({ 'src/alpha.ts': 'alpha', 'src/beta.ts': 'beta' });
    second = writeRunProject(SECOND);
    const scenario = { outline: outline('读者窗口之书', ['src/alpha.ts', 'src/beta.ts']) };
    session = await startScriptedSession({ apiKey: KEY, scenario, projects: [first, second] });
    ({ driver, peer, mainHandle } = session);
  });

  after(() => session?.end());

  it('the reader window starts the run of the remaining chapters in the main window', async () => {
    await openRecent(first);
    await (await css('[data-book-tab="generate"]')).click();
    await (await css('.generation-start')).click();
    await driver.wait(until.elementLocated(By.css('.outline-confirm')), 20000);
    await (await css('.outline-confirm')).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
    book = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.title === '读者窗口之书');
    // The reader of a book not yet written: its chapters are placeholders with the offer to write them.
    await openReaderWindow(driver, mainHandle, book);
    await screenshot(driver, 'road-reader-before-run');
    // Chapter 2 is held until the workspace has been seen mid-run.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    await (await driver.wait(until.elementLocated(By.css('.reader-window-actions .btn-primary')), 15000)).click();
    // While chapter 2 is written, the main window's workspace already shows chapter 1 done.
    await driver.switchTo().window(mainHandle);
    await waitFor('chapter 1 done during the run', async () => {
      const badges = await driver.executeScript(
        "return Array.from(document.querySelectorAll('.workspace-chapter-list li .badge')).map((b) => b.textContent)",
      );
      return (await count('.global-pipeline-banner')) === 1 && badges[0] === '已完成' && badges[1] !== '已完成';
    }, 30000);
    await driver.executeScript("document.querySelector('.workspace-chapters').scrollIntoView({ block: 'start' })");
    await screenshot(driver, 'road-reader-run-workspace');
    peer.release();
    // Sampled while the rest is written and stored, chapter 1 never goes back from done.
    await waitFor('the book written', async () => {
      const badges = await driver.executeScript(
        "return Array.from(document.querySelectorAll('.workspace-chapter-list li .badge')).map((b) => b.textContent)",
      );
      if (badges.length > 0) assert.equal(badges[0], '已完成', `chapter 1 went back: ${badges.join(', ')}`);
      return (await loadBook(book.bookPath)).meta.status === 'completed';
    }, 60000);
    await switchToLabel(driver, `reader-${book.id}`);
    assert.deepEqual([1, 2].map(chapterRequests), [1, 1]);
    // The reader follows the run it asked for: once written, the book is no longer offered for writing.
    await waitFor('the reader to show the written book', async () => (await count('.reader-window-actions .btn-primary')) === 0, 15000);
    await screenshot(driver, 'road-reader-started-run');
    await driver.switchTo().window(mainHandle);
    await screenshot(driver, 'road-reader-run-main');
  });

  it('regenerating a finished book rewrites every chapter from the changed source', async () => {
    const alpha = join(first, 'src/alpha.ts');
    writeFileSync(alpha, readFileSync(alpha, 'utf8').replace('alpha2 = 2;', 'alpha2 = 22;'));
    const before = [1, 2].map(chapterRequests);
    const oldHash = (await loadBook(book.bookPath)).meta.sourceHash;
    await openRecent(first);
    await (await css('[data-book-tab="books"]')).click();
    const row = `[data-book-id="${book.id}"]`;
    await driver.wait(until.elementLocated(By.css(`${row} [data-testid="source-changed-badge"]`)), 20000);
    await (await css(`${row} .btn-primary`)).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
    await clickButton('检测源码变更');
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await screenshot(driver, 'road-regenerate-dialog');
    // The first regeneration is cancelled while chapter 2 is written: the book stays complete,
    // its source still marked as changed, and the workspace offers to rewrite what is left.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    await clickButton('全量重新生成');
    await waitFor('chapter 2 asked for', async () => chapterRequests(2) === before[1] + 1, 30000);
    await (await css('.global-pipeline-actions .btn:last-child')).click();
    const stopped = await driver.wait(until.elementLocated(By.css('[data-testid="update-stopped"]')), 30000);
    peer.release();
    const cancelled = await waitFor('the cancel recorded', async () => {
      const loaded = await loadBook(book.bookPath);
      return loaded.state.phase === 'cancelled' && loaded;
    });
    assert.deepEqual(
      [cancelled.meta.status, cancelled.meta.sourceHash, cancelled.state.phase, cancelled.state.incrementalUpdate?.chapterIds],
      ['completed', oldHash, 'cancelled', ['ch-2']],
    );
    await screenshot(driver, 'road-regeneration-cancelled');
    // Resumed, it rewrites chapter 2 but cannot replace the assembled book (a folder stands in
    // its place): what is left is only the assembly, said with the reason.
    const fullBook = join(book.bookPath, 'full-book.md');
    rmSync(fullBook);
    mkdirSync(join(fullBook, 'blocked'), { recursive: true });
    await (await stopped.findElement(By.css('button'))).click();
    const failed = await waitFor('the assembly said to be left', async () => {
      const text = await textOf('[data-testid="run-failed"]');
      return text && text.includes('还需组装全书') ? text : null;
    }, 60000);
    assert.ok(failed.startsWith('全书重新生成失败，本书仍可阅读，源码仍标记为已变更。所有章节均已重写，还需组装全书（前言、附录与合并）。'), failed);
    assert.ok(failed.trimEnd().endsWith('继续重新生成'), failed);
    assert.equal(chapterRequests(2), before[1] + 2);
    const unassembled = await loadBook(book.bookPath);
    assert.deepEqual(
      [unassembled.meta.status, unassembled.meta.sourceHash, unassembled.state.phase, unassembled.state.incrementalUpdate?.chapterIds],
      ['completed', oldHash, 'failed', []],
    );
    // A long reason is said shortened, the whole of it behind the details.
    const reason = unassembled.state.failureReason;
    assert.ok(failed.includes(Array.from(reason).slice(0, 100).join('')), failed);
    assert.equal(
      await driver.executeScript('return document.querySelector(\'[data-testid="run-failed"] details pre\')?.textContent'),
      reason.trim(),
    );
    // The reason shows once, beside the resume button, not again in a banner above the workbench.
    const saying = await driver.executeScript(
      'return [...document.querySelectorAll(".error-banner")].filter((e) => e.textContent.includes(arguments[0])).length',
      reason,
    );
    assert.equal(saying, 1);
    await driver.executeScript("document.querySelector('[data-testid=\"run-failed\"]').scrollIntoView({ block: 'center' })");
    await screenshot(driver, 'road-regeneration-assembly-failed');
    // Resumed again, it assembles the book without asking for any chapter.
    rmSync(fullBook, { recursive: true });
    await (await css('[data-testid="run-failed"] button')).click();
    await waitFor('the new source recorded', async () => (await loadBook(book.bookPath)).meta.sourceHash !== oldHash, 60000);
    await waitFor('the run to end', async () => (await count('.global-pipeline-banner')) === 0, 60000);
    assert.equal(chapterRequests(2), before[1] + 2);
    assert.equal(chapterRequests(1), before[0] + 1);
    const loaded = await loadBook(book.bookPath);
    assert.equal(loaded.meta.status, 'completed');
    assert.notEqual(loaded.meta.sourceHash, oldHash);
    await screenshot(driver, 'road-regenerated');
    // The workspace redraws as the run ends (and may leave the tab row out of
    // view): the tab is clicked in the page once it is there.
    await waitFor('the books tab to take a click', () =>
      driver.executeScript("const tab = document.querySelector('[data-book-tab=\"books\"]'); tab?.click(); return !!tab;"),
    15000);
    await waitFor('the source-changed mark to go', async () => (await count(`${row} [data-testid="source-changed-badge"]`)) === 0, 15000);
  });

  it("the reader's change notice leads to the rewrite, a cancelled rewrite resumes, and the refresh drops the notice once done", async () => {
    const beta = join(first, 'src/beta.ts');
    writeFileSync(beta, readFileSync(beta, 'utf8').replace('beta3 = 3;', 'beta3 = 33;'));
    const before = chapterRequests(2);
    // The reader opened for the new book was closed; it is opened again after the change.
    await switchToLabel(driver, `reader-${book.id}`);
    await driver.close();
    await driver.switchTo().window(mainHandle);
    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    const opened = await automation(driver, 'openReaderWindow', book, { sectionId: 'ch-2' });
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    await switchToNewLabel(driver, `reader-${book.id}`);
    const banner = await driver.wait(until.elementLocated(By.css('.reader-change-banner')), 20000);
    await screenshot(driver, 'road-reader-change-notice');
    await (await banner.findElement(By.css('button'))).click();

    // The main window shows that book's workspace with the affected chapter ticked.
    await driver.switchTo().window(mainHandle);
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    assert.equal(await count('[data-testid="book-workspace"]'), 1);
    await screenshot(driver, 'road-reader-led-to-rewrite');
    // The first rewrite is cancelled while chapter 2 is written: the book stays complete
    // on the shelf, and the workspace offers to finish the update.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    await clickButton('重写选中的 1 个章节');
    await waitFor('chapter 2 asked for', async () => chapterRequests(2) === before + 1, 30000);
    await (await css('.global-pipeline-actions .btn:last-child')).click();
    const stopped = await driver.wait(until.elementLocated(By.css('[data-testid="update-stopped"]')), 30000);
    peer.release();
    await waitFor('the run banner to go', async () => (await count('.global-pipeline-banner')) === 0);
    const cancelled = await waitFor('the cancel recorded', async () => {
      const loaded = await loadBook(book.bookPath);
      return loaded.state.phase === 'cancelled' && loaded;
    });
    assert.equal(cancelled.meta.status, 'completed');
    assert.deepEqual([cancelled.state.phase, cancelled.state.incrementalUpdate?.chapterIds], ['cancelled', ['ch-2']]);
    const shelved = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.id === book.id);
    assert.equal(shelved.status, 'completed');
    await screenshot(driver, 'road-update-cancelled');
    // The resumed update fails (three answers too short): the book stays complete, and the
    // workspace says where and why, with the way to resume.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', times: 3, fault: { short: true } });
    await (await stopped.findElement(By.css('button'))).click();
    // The reason shows at once, what was left once the book is read again.
    await driver.wait(until.elementLocated(By.css('[data-testid="run-failed"] strong')), 30000);
    const failed = await css('[data-testid="run-failed"]');
    assert.equal(chapterRequests(2), before + 4);
    assert.match(await failed.getText(), /变更章节的更新失败，本书仍可阅读。还有 1 个章节待更新。\s*第 2 章（.+）撰写失败：回复太短，无法使用（4 个字符）（共发送 3 次模型请求）/);
    const failedBook = await loadBook(book.bookPath);
    assert.deepEqual(
      [failedBook.meta.status, failedBook.state.phase, failedBook.state.incrementalUpdate?.chapterIds],
      ['completed', 'failed', ['ch-2']],
    );
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', failed);
    await screenshot(driver, 'road-update-failed');
    await (await failed.findElement(By.css('button'))).click();
    await waitFor('chapter 2 rewritten', async () => chapterRequests(2) === before + 5, 60000);
    await waitFor('the run to end', async () => (await count('.global-pipeline-banner')) === 0, 60000);
    await waitFor('the update recorded', async () => (await loadBook(book.bookPath)).state.incrementalUpdate === undefined, 15000);
    assert.equal(await count('[data-testid="update-stopped"]'), 0);

    await switchToLabel(driver, `reader-${book.id}`);
    await clickButton('刷新');
    await waitFor('the notice to go', async () => (await count('.reader-change-banner')) === 0, 15000);
    await screenshot(driver, 'road-reader-notice-gone');
    await driver.switchTo().window(mainHandle);
  });

  it("a second project's book tier shows only its own books", async () => {
    await openRecent(second);
    assert.equal(await count('[data-book-tab="workspace"]'), 0);
    assert.equal(await (await css('[data-book-tab="books"] .tier-count')).getText(), '0');
    await screenshot(driver, 'road-second-project-books');
  });
});
