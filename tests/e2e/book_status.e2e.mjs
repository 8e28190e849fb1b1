// What the main window and the reader say about a book while its project
// stays open, against the scripted model peer: a change committed beside the
// application marks the book "source changed" in the project's book list and
// in its workspace, and the reader's reload shows the change notice; a
// regeneration of the whole book clears the mark without reopening anything.
// Then the workspace's code tab at 1280×800 and 1000 px, in Chinese, English
// and German, and a learning-path step whose code link opens that tab.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import {
  bookOutline,
  bridgeCall,
  constantLines,
  filesOf,
  openReaderWindow,
  openRecentBookTier,
  pageHelpers,
  reloadWith,
  screenshot,
  startScriptedSession,
  waitFor,
  writeGitProject,
} from './support.mjs';

const KEY = 'sk-e2e-book-status-0001';
const FILES = { 'src/main.ts': 'main', 'src/loop.ts': 'loop', 'src/queue.ts': 'queue' };
const TITLE = '状态之书';

/** A project under Git with one commit; `commit` changes a file and commits it. */
function writeFixture() {
  const { root, git } = writeGitProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-status-');
  const commit = (path, from, to) => {
    const file = join(root, path);
    writeFileSync(file, readFileSync(file, 'utf8').replace(from, to));
    git('commit', '-qam', `change ${path}`);
  };
  return { root, commit };
}

describe('statuses that follow the source while the project is open', () => {
  let session;
  let driver;
  let mainHandle;
  let fixture;
  let book;

  const { css, count, clickInView, button } = pageHelpers(() => driver);
  const clickButton = async (text) => {
    const element = await button(text);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const bookTab = async (id) => clickInView(`[data-book-tab="${id}"]`);
  const loadBook = async () => (await bridgeCall(driver, 'load_book_command', { bookPath: book.bookPath })).value;
  const row = () => `[data-book-id="${book.id}"]`;
  /** The workspace's tabs: writing, the learning path, the code. */
  const workspaceTab = (index) => driver.executeScript(`document.querySelectorAll('.workspace-tabs [role="tab"]')[${index}].click()`);
  const badges = (scope) => count(`${scope} [data-testid="source-changed-badge"]`);

  before(async () => {
    fixture = writeFixture();
    const scenario = { outline: bookOutline(TITLE, ['src/main.ts', 'src/loop.ts', 'src/queue.ts']) };
    session = await startScriptedSession({ apiKey: KEY, scenario, projects: fixture.root });
    ({ driver, mainHandle } = session);

    // The book, written with the project open.
    await openRecentBookTier(driver);
    await bookTab('generate');
    await clickInView('.generation-start');
    await driver.wait(until.elementLocated(By.css('.outline-editor')), 20000);
    await clickInView('.outline-confirm');
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
    book = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.title === TITLE);
    await clickButton('继续生成全书');
    await waitFor('the book to complete', async () => (await loadBook()).meta.status === 'completed', 90000);
    await waitFor('the run to end', async () => (await count('.global-pipeline-banner')) === 0, 20000);
  });

  after(() => session?.end());

  it("a change committed beside the open project marks the book, and the reader's reload shows the notice", async () => {
    await bookTab('books');
    await driver.wait(until.elementLocated(By.css(`${row()} .btn-primary`)), 10000);
    await openReaderWindow(driver, mainHandle, book);
    const readerHandle = await driver.getWindowHandle();
    await (await css('.reader-toc-entry[data-section-id="ch-2"]')).click();
    await waitFor('chapter 2', async () => (await count('.reader-content[data-section-id="ch-2"]')) === 1);
    assert.equal(await count('.reader-change-banner'), 0);

    fixture.commit('src/loop.ts', 'export const loop2 = 2;', 'export const loop2 = 20;');

    // The main window, never reopened: its book list looks at the source again.
    await driver.switchTo().window(mainHandle);
    await bookTab('generate');
    await bookTab('books');
    await driver.wait(until.elementLocated(By.css(`${row()} [data-testid="source-changed-badge"]`)), 30000);
    await screenshot(driver, 'status-books-source-changed');

    // The reader's ↻ looks for changes again.
    await driver.switchTo().window(readerHandle);
    await driver.executeScript(
      "[...document.querySelectorAll('.reader-toolbar .reader-tool')].find((b) => b.textContent.trim() === '↻').click()",
    );
    await driver.wait(until.elementLocated(By.css('.reader-change-banner')), 30000);
    assert.match(await (await css('.reader-change-banner')).getText(), /src\/loop\.ts/);
    await screenshot(driver, 'status-reader-change-banner');
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });

  it('a regeneration of the whole book clears the mark without reopening the project', async () => {
    await clickInView(`${row()} .btn-primary`);
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
    await driver.wait(until.elementLocated(By.css('.workspace-header [data-testid="source-changed-badge"]')), 30000);
    await screenshot(driver, 'status-workspace-source-changed');

    const stored = (await loadBook()).meta.sourceHash;
    await clickButton('检测源码变更');
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await clickButton('全量重新生成');
    await waitFor('the regeneration to record the new source', async () => {
      const loaded = await loadBook();
      return loaded.meta.sourceHash !== stored && loaded.meta.status === 'completed' && loaded.state.phase === 'done';
    }, 120000);
    await waitFor('the run to end', async () => (await count('.global-pipeline-banner')) === 0, 20000);
    await waitFor('the workspace mark to go', async () => (await badges('.workspace-header')) === 0, 30000);
    await bookTab('books');
    await driver.wait(until.elementLocated(By.css(`${row()} .btn-primary`)), 10000);
    await waitFor('the list mark to go', async () => (await badges(row())) === 0, 30000);
    await screenshot(driver, 'status-books-up-to-date');
  });

  /** The code tab's geometry: the code column's width, and the tab against the area that scrolls it. */
  const codeTabBox = () =>
    driver.executeScript(`
      const tab = document.querySelector('.book-workspace-code');
      let scroller = tab.parentElement;
      while (scroller && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      const area = tab.getBoundingClientRect();
      const seen = scroller.getBoundingClientRect();
      const code = tab.querySelector('.code-workspace-viewer').getBoundingClientRect();
      return {
        page: window.innerWidth,
        view: window.innerHeight,
        code: Math.round(code.width),
        top: Math.round(area.top - seen.top),
        bottom: Math.round(seen.top + scroller.clientHeight - area.bottom),
        height: Math.round(area.height),
        visible: scroller.clientHeight,
        seenBottom: Math.round(seen.top + scroller.clientHeight),
      };
    `);

  for (const language of ['zh-CN', 'en-US', 'de-DE']) {
    it(`the code tab gives code most of the page and the visible height (${language})`, async () => {
      if (language !== 'zh-CN') {
        await reloadWith(driver, { language });
        await openRecentBookTier(driver);
      }
      for (const [width, height] of [
        [1280, 800],
        [1000, 760],
      ]) {
        await driver.manage().window().setRect({ width, height });
        await waitFor('the window size', async () => (await driver.executeScript('return window.innerWidth')) <= width);
        await bookTab('books');
        await clickInView(`${row()} .btn-primary`);
        await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
        await workspaceTab(2);
        await waitFor('the code', async () => (await count('.book-workspace-code .source-line')) > 10, 20000);
        let box = null;
        await waitFor('the code tab in view', async () => {
          box = await codeTabBox();
          // At the top of the area that scrolls it, ending within it, which ends within the window.
          return box.top >= -1 && box.top < 40 && box.bottom >= -1 && box.seenBottom <= box.view + 1;
        }).catch(async (error) => {
          await screenshot(driver, `status-code-tab-${language}-${width}-failed`);
          throw new Error(`${error.message}: ${JSON.stringify(box)}`);
        });
        // At 1280 px the code has half the page; at 1000 px it still has the larger part of the tab.
        if (width === 1280) assert.ok(box.code >= box.page / 2, `code ${box.code} px of ${box.page}`);
        else assert.ok(box.code >= box.page * 0.4, `code ${box.code} px of ${box.page}`);
        const rows = await driver.executeScript(
          "return new Set([...document.querySelectorAll('.workbench-tab')].map((tab) => Math.round(tab.getBoundingClientRect().top))).size",
        );
        assert.equal(rows, 1, 'the tier tabs take one row');
        assert.ok(box.height >= box.visible - 48, `tab ${box.height} px of ${box.visible} visible`);
        await screenshot(driver, `status-code-tab-${language}-${width}`);
      }
    });
  }

  it('German at 1280×800 and 1000 px: the guide ends in view, the book tier never scrolls sideways, the reader keeps its title', async () => {
    for (const [width, height] of [
      [1280, 800],
      [1000, 760],
    ]) {
      await driver.manage().window().setRect({ width, height });
      await waitFor('the window size', async () => (await driver.executeScript('return window.innerWidth')) <= width);
      await reloadWith(driver, { language: 'de-DE', guide: 'show' });
      const footer = await driver.wait(until.elementLocated(By.css('.onboarding-footer')), 15000);
      await waitFor('the guide footer in view', async () =>
        driver.executeScript('return arguments[0].getBoundingClientRect().bottom <= window.innerHeight', footer),
      );
      await screenshot(driver, `status-guide-de-${width}`);
      await driver.executeScript("localStorage.setItem('qvl_onboarding_completed_v1', 'true')");
      await reloadWith(driver, { language: 'de-DE' });
      await openRecentBookTier(driver);
      await bookTab('generate');
      await waitFor('the settings form', async () => (await count('.generation-field select')) > 0, 15000);
      const sideways = () =>
        driver.executeScript("const tier = document.querySelector('.workbench-tier'); return tier.scrollWidth - tier.clientWidth");
      await screenshot(driver, `status-book-tier-de-${width}`);
      // What reaches past the tier's content box, by its box or by content overflowing it.
      const wide = await driver.executeScript(`
        const tier = document.querySelector('.workbench-tier');
        const edge = tier.getBoundingClientRect().left + tier.clientLeft + tier.clientWidth - parseFloat(getComputedStyle(tier).paddingRight);
        const reach = (e) => Math.max(e.getBoundingClientRect().right, e.getBoundingClientRect().left + e.scrollWidth) - edge;
        return [...tier.querySelectorAll('*')].filter((e) => reach(e) > 1).slice(-5)
          .map((e) => e.tagName + '.' + e.className + ' ' + Math.round(reach(e)));`);
      assert.ok((await sideways()) <= 1, `the book tier scrolls ${await sideways()} px sideways: ${wide.join(', ')}`);
      // Every field's label fits its box; at 1280 px so does the choice each select shows (at
      // 1000 px the longest German choices are sentences wider than the column, and a select
      // draws one line).
      const cut = await driver.executeScript(`
        const canvas = document.createElement('canvas').getContext('2d');
        const fits = (select) => {
          const style = getComputedStyle(select);
          canvas.font = style.font;
          const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return canvas.measureText(select.selectedOptions[0]?.text ?? '').width <= room + 1;
        };
        return [
          ...[...document.querySelectorAll('.generation-field > span')].filter((s) => s.scrollWidth > s.clientWidth + 1).map((s) => s.textContent),
          ...(arguments[0] ? [...document.querySelectorAll('.generation-field select')].filter((s) => !fits(s)).map((s) => s.selectedOptions[0]?.text) : []),
        ];`, width === 1280);
      assert.deepEqual(cut, []);
      await bookTab('books');
      await driver.wait(until.elementLocated(By.css(`${row()} .btn-primary`)), 10000);
      assert.ok((await sideways()) <= 1, `the book list scrolls ${await sideways()} px sideways`);

      await openReaderWindow(driver, mainHandle, book);
      await driver.manage().window().setRect({ width, height });
      await waitFor('the reader title', async () =>
        driver.executeScript(
          "const h = document.querySelector('.reader-window-title h1'); return !!h && h.scrollWidth <= h.clientWidth + 1 && h.clientWidth > 80",
        ),
      );
      await screenshot(driver, `status-reader-de-${width}`);
      await driver.close();
      await driver.switchTo().window(mainHandle);
    }
  });

  it("a learning-path step's code link opens the workspace's code tab", async () => {
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    await reloadWith(driver, { language: 'zh-CN' });
    await openRecentBookTier(driver);
    await bookTab('books');
    await clickInView(`${row()} .btn-primary`);
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 10000);
    await workspaceTab(1);
    const link = await driver.wait(until.elementLocated(By.xpath('//button[contains(normalize-space(.), "在源码工作台中查看")]')), 20000);
    await screenshot(driver, 'status-learning-path');
    const windows = (await driver.getAllWindowHandles()).length;
    await driver.executeScript('arguments[0].click()', link);
    await waitFor('the code tab', async () => (await count('.book-workspace-code .source-line.highlighted')) > 0, 20000);
    assert.equal((await driver.getAllWindowHandles()).length, windows);
    await screenshot(driver, 'status-learning-code-tab');
  });
});
