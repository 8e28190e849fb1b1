// The main window in the real application: the first-run guide across a
// reload and a restart, the home page and shelf with the sample book and a
// book on disk, deleting a book through the confirmation box, the reader
// window opened twice, and an open-settings request from a secondary window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import {
  automation,
  bridgeCall,
  pageHelpers,
  screenshot,
  sparePageWhere,
  startApp,
  startSession,
  switchToLabel,
  waitFor,
  waitForApp,
  waitForSettledPage,
  windowHandles,
} from './support.mjs';

const BOOK_ID = 'e2e-shelf-book';
const BOOK_TITLE = 'E2E 书架测试之书';
const READER = { id: 'e2e-reader', bookPath: '/nowhere/e2e-reader', title: 'E2E 阅读器' };

describe('main window', () => {
  let driver;
  let mainHandle;

  const { css, count } = pageHelpers(() => driver);
  const storedGuide = () => driver.executeScript("return localStorage.getItem('qvl_onboarding_completed_v1')");

  async function reloadHome() {
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.book-shelf-panel .book-card')), 10000);
  }

  before(async () => {
    ({ driver, mainHandle } = await startApp({ language: 'zh-CN', guide: 'show' }));
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('shows the first-run guide until it is completed, also after a reload and a restart', async () => {
    await driver.wait(until.elementLocated(By.css('.onboarding-overlay .onboarding-modal-card')), 10000);
    assert.equal(await (await css('#onboarding-title')).getText(), '欢迎使用 Quorvelant 📚');
    assert.equal(await (await css('.onboarding-dont-show input')).isSelected(), true);
    await screenshot(driver, 'main-window-guide');

    await (await css('.onboarding-footer .secondary-button')).click();
    await waitFor('the guide to close', async () => (await count('.onboarding-overlay')) === 0);
    assert.equal(await storedGuide(), 'true');

    await reloadHome();
    assert.equal(await count('.onboarding-overlay'), 0);

    await driver.quit();
    driver = await startSession();
    mainHandle = await driver.getWindowHandle();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.book-shelf-panel .book-card')), 10000);
    // A guide would open with the first view; the settled home page has none.
    await waitForSettledPage(driver);
    assert.equal(await count('.onboarding-overlay'), 0);
    assert.equal(await storedGuide(), 'true');
  });

  it('renders the home page and the shelf with the sample book and a book on disk', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const book = join(info.booksDir, 'e2e-group', BOOK_ID);
    mkdirSync(book, { recursive: true });
    writeFileSync(
      join(book, 'meta.json'),
      JSON.stringify({
        id: BOOK_ID,
        title: BOOK_TITLE,
        projectName: 'e2e-project',
        sourcePath: '/nowhere/e2e-project',
        status: 'generating',
        chapterCount: 4,
        completedChapterCount: 1,
        version: 2,
        updatedAt: '2026-12-14T10:00:00Z',
        topic: '启动流程',
      }),
    );
    const listed = await bridgeCall(driver, 'list_books_command');
    assert.equal(listed.ok, true, JSON.stringify(listed.value));
    assert.deepEqual(listed.value.map((b) => [b.id, b.bookPath]), [[BOOK_ID, book]]);

    await reloadHome();
    const titles = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.book-card .book-card-title')).map((e) => e.textContent)",
    );
    assert.deepEqual(titles, ['《Vue 3 核心源码解读：响应式与渲染器》（官方示范样书）', BOOK_TITLE]);
    assert.equal(await count('.book-card.sample-card .book-delete-btn'), 0);
    assert.equal(await (await css('.book-shelf-heading h2')).getText(), '解读书籍专著书架');
    const card = await css('.book-card.topic-card:not(.sample-card)');
    const cardText = await card.getText();
    assert.ok(cardText.includes('e2e-project') && cardText.includes('启动流程'), cardText);
    for (const section of [
      '.hero-intro-section',
      '.home-scenarios-section',
      '.home-representations-section',
      '.home-compare-section',
      '.home-howto-section',
    ]) {
      assert.equal(await count(section), 1, section);
    }
    await screenshot(driver, 'main-window-home');
  });

  it("makes the reader's page as the pointer comes onto a book on the shelf, and the reader window takes that page", async () => {
    // The hidden page made ahead of time, once it has loaded; else null.
    const sparePage = () => sparePageWhere(driver, "document.readyState === 'complete'");
    // None at rest: no book was opened or pointed at in this session.
    await waitForSettledPage(driver);
    assert.equal(await sparePage(), null);
    await driver.switchTo().window(mainHandle);
    await driver.actions().move({ origin: await css('.book-card.topic-card:not(.sample-card) .book-card-title') }).perform();
    const made = await waitFor('a page made for the reader', sparePage);
    await driver.switchTo().window(mainHandle);
    const book = { id: 'e2e-pointer', bookPath: '/nowhere/e2e-pointer', title: 'E2E pointer' };
    const opened = await automation(driver, 'openReaderWindow', book);
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    assert.equal(await waitFor('the reader window', () => switchToLabel(driver, `reader-${book.id}`).catch(() => null)), made);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });

  it('deletes a book only when the confirmation box is answered yes', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const book = join(info.booksDir, 'e2e-group', BOOK_ID);
    // Inside the application the page's confirm box is the native dialog.
    const native = await driver.executeScript('return String(window.confirm)');
    assert.ok(native.includes('plugin:dialog|message') && native.includes('OkCancel'), native);

    const answer = (yes) =>
      driver.executeScript(
        'const yes = arguments[0]; window.__asked = []; window.confirm = (text) => { window.__asked.push(text); return Promise.resolve(yes); };',
        yes,
      );
    const asked = () => driver.executeScript('return window.__asked');

    await answer(false);
    await (await css('.book-card.topic-card:not(.sample-card) .book-delete-btn')).click();
    await waitFor('the question', async () => (await asked()).length === 1);
    assert.equal((await asked())[0], `确定删除「${BOOK_TITLE}」？\n\n将永久删除本地书籍目录（章节、大纲、笔记、知识索引等），且不可恢复。`);
    // A deletion would follow the answer at once: once the page has settled,
    // nothing was deleted.
    await waitForSettledPage(driver);
    assert.equal(existsSync(join(book, 'meta.json')), true);
    assert.equal(await count('.book-card.topic-card:not(.sample-card)'), 1);
    assert.equal(await count('.success-banner, .error-banner'), 0);

    await answer(true);
    await (await css('.book-card.topic-card:not(.sample-card) .book-delete-btn')).click();
    await waitFor('the deleted book', async () => (await count('.book-card.topic-card:not(.sample-card)')) === 0);
    assert.equal(existsSync(book), false);
    assert.equal(existsSync(join(info.booksDir, 'e2e-group')), false);
    assert.equal(await (await css('.success-banner')).getText(), `已删除书籍「${BOOK_TITLE}」。`);
    assert.equal(await count('.book-card'), 1);
    assert.deepEqual((await bridgeCall(driver, 'list_books_command')).value, []);
  });

  it('opens the reader window once and focuses and navigates it when opened again', async () => {
    const label = `reader-${READER.id}`;
    const opened = await automation(driver, 'openReaderWindow', READER);
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value, ['main', label]);
    assert.equal((await bridgeCall(driver, 'plugin:window|title', { label })).value, 'E2E 阅读器 — Quorvelant');
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|inner_size', { label })).value, {
      width: 1400,
      height: 900,
    });

    await waitFor('the reader page', async () => {
      try {
        await switchToLabel(driver, label);
        return true;
      } catch {
        return false;
      }
    });
    await waitForApp(driver);
    const url = new URL(await driver.getCurrentUrl());
    assert.equal(url.searchParams.get('view'), 'reader');
    assert.equal(url.searchParams.get('bookPath'), READER.bookPath);
    await driver.executeScript(`
      window.__navigations = [];
      window.__QUORVELANT_INTERNALS__.listen('quorvelant:reader-navigate', (e) => window.__navigations.push(e.payload));`);

    await driver.switchTo().window(mainHandle);
    await bridgeCall(driver, 'plugin:window|set_focus', { label: 'main' });
    const handles = (await windowHandles(driver)).length;
    const again = await automation(driver, 'openReaderWindow', READER, { sectionId: 'ch-2' });
    assert.equal(again.ok, true, JSON.stringify(again.value));
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value, ['main', label]);
    assert.equal((await windowHandles(driver)).length, handles);
    await waitFor('the reader to take the focus', async () => {
      const focused = await bridgeCall(driver, 'plugin:window|is_focused', { label });
      return focused.value === true;
    });

    await switchToLabel(driver, label);
    await waitFor('the navigation', async () => (await driver.executeScript('return window.__navigations.length')) > 0);
    assert.deepEqual(await driver.executeScript('return window.__navigations'), [
      { bookId: READER.id, sectionId: 'ch-2' },
    ]);
  });

  it('switches the main window to settings on a request from a secondary window', async () => {
    await switchToLabel(driver, `reader-${READER.id}`);
    const sent = await automation(driver, 'requestOpenSettings', { tab: 'storage' });
    assert.equal(sent.ok, true, JSON.stringify(sent.value));

    await driver.switchTo().window(mainHandle);
    await driver.wait(until.elementLocated(By.css('.settings-nav-tab.active[data-tab="storage"]')), 10000);
    assert.equal(await count('.home-page'), 0);
    await screenshot(driver, 'main-window-settings-request');

    await switchToLabel(driver, `reader-${READER.id}`);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });
});
