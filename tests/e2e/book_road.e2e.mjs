// The main road of a user, in the real application against the scripted model
// peer: open a project from the recent list, plan a book in the workbench's
// book tier, edit the outline (rename a chapter, remove one), confirm, write
// the book in the background from the workspace while the banner follows it,
// find it on the home shelf; then change a source file one chapter cites, see
// the project's book marked "source changed", detect the change in the
// workspace, rewrite that chapter alone and see the mark go; the topic
// panel's change radar; a topic book written in one click and one cancelled.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import {
  bookOutline,
  bridgeCall,
  constantLines,
  filesOf,
  openRecentBookTier,
  pageHelpers,
  screenshot,
  sleep,
  startScriptedSession,
  waitFor,
  waitForApp,
  waitForSettledPage,
  writeGitProject,
} from './support.mjs';

const KEY = 'sk-e2e-book-road-0001';
const FILES = { 'src/main.ts': 'main', 'src/loop.ts': 'loop', 'src/queue.ts': 'queue' };
const TITLE = '调度循环之书';

function writeFixture() {
  // A repository with one commit, so that the change radar reads the edit below.
  return writeGitProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-road-').root;
}

const outline = (title, files) => bookOutline(title, files);

describe('the main road of a book', () => {
  let session;
  let driver;
  let peer;
  let project;

  const { css, count, button } = pageHelpers(() => driver);
  // The tier scrolls inside the workbench: a control below its fold is brought into view first.
  const clickInView = async (element) => {
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const clickButton = async (text) => clickInView(await button(text));
  const books = async () => {
    const list = await bridgeCall(driver, 'list_books_command');
    assert.equal(list.ok, true, JSON.stringify(list));
    return list.value;
  };
  const loadBook = async (bookPath) => (await bridgeCall(driver, 'load_book_command', { bookPath })).value;
  const chapterRequests = (order) => peer.requestsOf('chapter').filter((r) => r.user.includes(`章节：第 ${order} 章`)).length;

  const openProject = () => openRecentBookTier(driver);
  const bookTab = async (id) => (await css(`[data-book-tab="${id}"]`)).click();

  before(async () => {
    project = writeFixture();
    const scenario = {
      outline: outline(TITLE, ['src/main.ts', 'src/loop.ts', 'src/queue.ts', 'src/main.ts']),
      topic: outline('【专题】任务队列', ['src/queue.ts', 'src/loop.ts']),
    };
    session = await startScriptedSession({ apiKey: KEY, scenario, projects: project });
    ({ driver, peer } = session);
  });

  after(() => session?.end());

  it('plans and edits an outline, writes the book in the background from the workspace, and shelves it', async () => {
    await openProject();
    // The source changes while the project stays open, after its scan: the
    // book planned and written now is of the changed source.
    const queue = join(project, 'src/queue.ts');
    writeFileSync(queue, readFileSync(queue, 'utf8').replace('export const queue2 = 2;', 'export const queue2 = 20;'));
    await bookTab('generate');
    await clickInView(await css('.generation-start'));
    await driver.wait(until.elementLocated(By.css('.outline-editor')), 20000);
    assert.equal(await count('.outline-chapter-card'), 4);
    const title = await css('.outline-chapter-card:nth-child(2) .outline-chapter-title');
    // The editor scrolls inside the workbench: the field is brought into view first.
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', title);
    await title.clear();
    await title.sendKeys('第 2 章：改过的循环');
    await clickInView(await css('.outline-chapter-card:nth-child(4) .outline-delete'));
    assert.equal(await count('.outline-chapter-card'), 3);
    await screenshot(driver, 'road-outline-edited');
    await clickInView(await css('.outline-confirm'));

    // Confirming opens the workspace of the new book.
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
    const saved = (await books()).find((b) => b.title === TITLE);
    assert.equal(saved.chapterCount, 3);
    assert.equal(await count('.workspace-chapter-list li'), 3);
    await screenshot(driver, 'road-workspace-new');

    // Chapter 2 is held until the running workspace has been seen.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { hold: true } });
    await clickButton('继续生成全书');
    await driver.wait(until.elementLocated(By.css('.global-pipeline-banner')), 10000);
    await waitFor('progress in the banner', async () => /\d\/3/.test(await (await css('.global-pipeline-progress')).getText()), 20000);
    await waitFor('the progress card', async () => (await count('[data-testid="generation-progress"]')) === 1, 10000);
    await screenshot(driver, 'road-workspace-running');
    peer.release();
    await waitFor('the book to complete', async () => (await loadBook(saved.bookPath)).meta.status === 'completed', 90000);
    await waitFor('the banner to go', async () => (await count('.global-pipeline-banner')) === 0, 20000);
    await waitFor('every chapter marked written', async () => {
      const badges = await driver.findElements(By.css('.workspace-chapter-list li .badge'));
      const texts = await Promise.all(badges.map((b) => b.getText()));
      return texts.length === 3 && texts.every((t) => t === '已完成');
    }, 15000);
    await driver.executeScript("document.querySelector('.workspace-chapters').scrollIntoView({ block: 'start' })");
    await screenshot(driver, 'road-workspace-done');
    const loaded = await loadBook(saved.bookPath);
    assert.equal(loaded.chapters.length, 3);
    const now = await bridgeCall(driver, 'source_fingerprint_command', { sourcePath: project });
    assert.equal(loaded.meta.sourceHash, now.value.sourceHash);
    assert.equal(loaded.outline.chapters[1].title, '第 2 章：改过的循环');

    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    await driver.wait(until.elementLocated(By.xpath(`//*[contains(@class,'book-card')][.//*[contains(text(),'${TITLE}')]]`)), 10000);
    await screenshot(driver, 'road-home-shelf');
  });

  it('after a source change rewrites only the chapter that cites it, and the source-changed mark goes', async () => {
    const book = (await books()).find((b) => b.title === TITLE);
    const before = [1, 2, 3].map(chapterRequests);
    const loop = join(project, 'src/loop.ts');
    writeFileSync(loop, readFileSync(loop, 'utf8').replace('export const loop2 = 2;', 'export const loop2 = 20;'));

    await openProject();
    await bookTab('books');
    const row = `[data-book-id="${book.id}"]`;
    await driver.wait(until.elementLocated(By.css(`${row} [data-testid="source-changed-badge"]`)), 30000);
    await screenshot(driver, 'road-books-source-changed');

    await clickInView(await css(`${row} .btn-primary`));
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
    await clickButton('检测源码变更');
    const dialog = await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    const listed = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.diff-chapters label')).map((l) => [l.textContent, l.querySelector('input').checked])",
    );
    // Only the edit made after the book: the one before it is in the book.
    assert.deepEqual(listed, [['第 2 章 · 第 2 章：改过的循环', true]]);
    assert.match(await dialog.getText(), /src\/loop\.ts/);
    await screenshot(driver, 'road-change-dialog');

    await clickButton('重写选中的 1 个章节');
    await waitFor('the incremental success', async () => {
      const banners = await driver.findElements(By.css('.notice-dock .success-banner'));
      return banners.length === 1 && /增量更新完成/.test(await banners[0].getText());
    }, 90000);
    assert.deepEqual([1, 2, 3].map(chapterRequests), [before[0], before[1] + 1, before[2]]);
    await screenshot(driver, 'road-incremental-done');

    await bookTab('books');
    await waitFor('the source-changed mark to go', async () => (await count(`${row} [data-testid="source-changed-badge"]`)) === 0, 15000);
    await screenshot(driver, 'road-books-up-to-date');
  });

  it("the topic panel's change radar reads the edit and the book's touched facts", async () => {
    await bookTab('topic');
    const input = await css('.topic-panel input[name="topic"]');
    await input.clear();
    await input.sendKeys('调度循环');
    await clickButton('查看该主题近期变更影响');
    await driver.wait(until.elementLocated(By.css('.radar-facts')), 20000);
    const text = await (await css('.radar-dialog')).getText();
    assert.match(text, /\[FACT:src\/loop\.ts:1-\d+\]/);
    await screenshot(driver, 'road-change-radar');
    await (await css('.radar-dialog .radar-close')).click();
  });

  it('writes a topic book in one click, and a cancelled one saves nothing', async () => {
    const input = await css('.topic-panel input[name="topic"]');
    await input.clear();
    await input.sendKeys('任务队列');
    await clickButton('一键直接生成专题全书');
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 30000);
    await screenshot(driver, 'road-topic-book-running');
    let topicBook;
    await waitFor('the topic book', async () => {
      topicBook = (await books()).find((b) => b.topic === '任务队列');
      return topicBook && (await loadBook(topicBook.bookPath)).meta.status === 'completed';
    }, 90000);
    assert.equal(topicBook.bookType, 'topic');
    assert.match(topicBook.title, /^【专题】任务队列/);
    await waitFor('the banner to go', async () => (await count('.global-pipeline-banner')) === 0, 20000);

    const countBefore = (await books()).length;
    const chaptersBefore = peer.requestsOf('chapter').length;
    peer.fault({ kind: 'topic', fault: { hold: true } });
    await bookTab('topic');
    const again = await css('.topic-panel input[name="topic"]');
    await again.clear();
    await again.sendKeys('取消的专题', Key.TAB);
    await clickButton('一键直接生成专题全书');
    await peer.waitFor('topic', 2);
    await screenshot(driver, 'road-topic-planning');
    await clickButton('取消生成');
    peer.release();
    // The cancelled plan's answer reaches the page, which drops it: once the
    // page has settled, a quiet moment more shows that no book and no chapter
    // request follow it.
    await waitFor('the held plan answered', () => {
      const held = peer.requestsOf('topic').at(-1);
      return held.answeredAt > 0 || held.aborted;
    });
    await waitForSettledPage(driver);
    await sleep(1000);
    assert.equal((await books()).length, countBefore);
    assert.equal(peer.requestsOf('chapter').length, chaptersBefore);
    assert.equal(await count('.global-pipeline-banner'), 0);
  });

  it('shows the book tier and the workspace in English', async () => {
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US')");
    await driver.navigate().refresh();
    await waitForApp(driver);
    await openProject();
    await bookTab('books');
    await driver.wait(until.elementLocated(By.css('[data-book-id] .btn-primary')), 10000);
    await screenshot(driver, 'road-books-en');
    await clickInView(await css('[data-book-id] .btn-primary'));
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
    await screenshot(driver, 'road-workspace-en');
    await clickButton('Learning path');
    await driver.wait(until.elementLocated(By.css('.learning-path, .learning-empty')), 10000);
    await driver.executeScript("document.querySelector('.learning-body, .learning-empty').scrollIntoView({ block: 'start' })");
    await screenshot(driver, 'road-learning-en');
  });
});
