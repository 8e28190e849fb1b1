// A book on a Python package, written by the real application against the
// scripted model peer: its file names hold underscores that Markdown would
// read as emphasis. The workspace's chapter preview and the reader draw every
// citation as a fact link, and clicking one shows exactly the cited lines.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { bridgeCall, filesOf, openReaderWindow, openRecentBookTier, pageHelpers, screenshot, startScriptedSession, waitFor, writeProject } from './support.mjs';

const KEY = 'sk-e2e-book-facts-0001';
const TITLE = '包的入口之书';
const PACKAGE = { 'pkg/__init__.py': 'from .core import run', 'pkg/__main__.py': 'from . import run', 'pkg/core.py': 'def run():' };

// One chapter on both files, so the run stays short: the scripted writer cites every file it is given.
const outline = (files) => ({
  bookTitle: TITLE,
  summary: '一本关于包入口的测试书。',
  chapters: [{ id: 'ch-1', order: 1, title: '第 1 章：包的入口', summary: '第 1 章讲解包的入口。', keyFiles: files, dependsOn: [] }],
  glossary: { terms: [{ term: '包', definition: '一组模块。', plainExplanation: '像一个文件夹。', firstChapterId: '1' }] },
});

describe('a book on a Python package opens every cited file', () => {
  let session;
  let driver;
  let mainHandle;
  const { css, count } = pageHelpers(() => driver);
  const clickInView = (selector) =>
    driver.executeScript('const e = document.querySelector(arguments[0]); e.scrollIntoView({ block: "center" }); e.click();', selector);

  before(async () => {
    const pythonFile = (head) => `${[head, ...Array.from({ length: 19 }, (_, i) => `value_${i + 1} = ${i + 1}`)].join('\n')}\n`;
    const project = writeProject(filesOf(PACKAGE, pythonFile), 'qv-facts-py-');
    const scenario = { outline: outline(['pkg/__init__.py', 'pkg/__main__.py']) };
    session = await startScriptedSession({ apiKey: KEY, scenario, projects: project });
    ({ driver, mainHandle } = session);
  });

  after(() => session?.end());

  it('writes the book and each fact link shows the cited lines of __init__.py and __main__.py', async () => {
    await openRecentBookTier(driver);
    await (await css('[data-book-tab="generate"]')).click();
    await clickInView('.generation-start');
    await driver.wait(until.elementLocated(By.css('.outline-editor')), 20000);
    await clickInView('.outline-confirm');
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
    const book = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.title === TITLE);
    await driver.executeScript(
      "[...document.querySelectorAll('.book-workspace button')].find((b) => b.textContent.includes('继续生成全书')).click()",
    );
    await waitFor(
      'the book to complete',
      async () => (await bridgeCall(driver, 'load_book_command', { bookPath: book.bookPath })).value.meta.status === 'completed',
      60000,
    );
    // The workspace's preview of the last chapter draws its citations as fact links, and counts them.
    await waitFor('the preview', async () => (await count('.workspace-preview .chapter-preview-text button.fact-link')) > 1, 20000);
    await waitFor('the validated count', async () =>
      /FACT [1-9]\d* 处有效/.test(await (await css('.workspace-preview .chapter-preview-header p')).getText()),
    );
    await driver.executeScript("document.querySelector('.workspace-preview').scrollIntoView({ block: 'start' })");
    await screenshot(driver, 'facts-py-workspace-preview');

    await openReaderWindow(driver, mainHandle, { id: book.id, bookPath: book.bookPath, title: book.title });
    await driver.executeScript(
      '[...document.querySelectorAll(".reader-toc-entry")].find((e) => e.textContent.includes("包的入口")).click()',
    );
    for (const [index, path] of [
      [1, 'pkg/__init__.py'],
      [2, 'pkg/__main__.py'],
    ]) {
      const label = `📎 ${path}:1-3`;
      const links = 'return [...document.querySelectorAll(".reader-content button.fact-link")]';
      await waitFor(`the link to ${path}`, async () => driver.executeScript(`${links}.some((b) => b.textContent === arguments[0])`, label));
      await driver.executeScript(`${links}.find((b) => b.textContent === arguments[0]).click()`, label);
      const cited = () =>
        driver.executeScript("return [...document.querySelectorAll('.reader-side-panel .source-line.highlighted .line-code')].map((c) => c.textContent)");
      const expected = [PACKAGE[path], 'value_1 = 1', 'value_2 = 2'];
      await waitFor(`the cited lines of ${path}`, async () => JSON.stringify(await cited()) === JSON.stringify(expected), 15000);
      assert.deepEqual(await cited(), expected);
      assert.equal(await driver.executeScript("return document.querySelector('.reader-side-panel .source-viewer-path')?.textContent"), path);
      await screenshot(driver, `facts-py-reader-${index}`);
    }
  });
});
