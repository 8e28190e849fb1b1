// The book reader in the real application on the built-in sample book, in
// its own window: chapters with rendered diagrams, a citation opened in the
// side panel with its highlighted source, the reading position kept across a
// reopening, and the book search; in Chinese and dark, then English and light.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { appWebProcessCount, openReaderWindow, pageHelpers, readerSteps, reloadWith, startApp, waitFor } from './support.mjs';

const SAMPLE = { id: 'official-sample-vue3-core', bookPath: 'official-samples/vue3-core-analysis', title: 'Sample' };

describe('book reader on the sample book', () => {
  let driver;
  let mainHandle;

  const { count } = pageHelpers(() => driver);
  const { active, chooseSection, closeReader, shot } = readerSteps(
    () => driver,
    () => mainHandle,
  );
  const scrollTop = () => driver.executeScript("return document.querySelector('.reader-content').scrollTop");

  const openReader = (book, label) => openReaderWindow(driver, mainHandle, book, label);

  before(async () => {
    ({ driver, mainHandle } = await startApp({ language: 'zh-CN' }));
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('reads the sample book: highlighted code, a rendered diagram, and a citation in the side panel', async () => {
    await openReader(SAMPLE);
    // The built-in matter surrounds the three chapters.
    const ids = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.reader-toc-entry')).map((e) => e.getAttribute('data-section-id'))",
    );
    assert.deepEqual(ids, ['preface', 'prerequisites', 'ch-vue3-1', 'ch-vue3-2', 'ch-vue3-3', 'glossary', 'about']);

    // The book holds diagrams: the page that draws them, in a web process of
    // its own beside the one every window shares, is made while the reader
    // shows a section without one.
    assert.equal(await count('.mermaid-wrapper, .mermaid-loading'), 0);
    await waitFor('the diagram page made ahead of the first diagram', async () => appWebProcessCount() === 2, 20000);
    await chooseSection('ch-vue3-1');
    await waitFor('a rendered diagram', async () => (await count('.mermaid-wrapper svg')) > 0, 20000);
    assert.equal(await count('.mermaid-fallback'), 0);
    assert.equal(appWebProcessCount(), 2);

    const fact = await driver.findElement(By.css('.reader-content button.fact-link'));
    const label = await fact.getText();
    assert.match(label, /^📎 packages\/reactivity\/src\/reactive\.ts:\d+-\d+$/);
    await driver.executeScript('arguments[0].click()', fact);
    // The rows are drawn block by block: the range is checked once it is whole.
    const [start, end] = label.split(':')[1].split('-').map(Number);
    const range = Array.from({ length: end - start + 1 }, (_, i) => start + i);
    const marked = () =>
      driver.executeScript(
        "return Array.from(document.querySelectorAll('.reader-side-panel .source-line.highlighted')).map((r) => Number(r.dataset.line))",
      );
    await waitFor('the cited lines', async () => (await marked()).length >= range.length);
    assert.deepEqual(await marked(), range);
    // The cited source is highlighted.
    await waitFor('highlighted source', async () => (await count('.reader-side-panel [data-engine="shiki"] .line-code span[style*="color"]')) > 0, 20000);
    await shot('reader-sample-zh-dark');
  });

  it('opens again at the same section and scroll position', async () => {
    await driver.executeScript("const c = document.querySelector('.reader-content'); c.scrollTop = 420; c.dispatchEvent(new Event('scroll'));");
    const before = await scrollTop();
    assert.ok(before > 100, `scrolled to ${before}`);
    await waitFor('the offset stored', async () => {
      const stored = await driver.executeScript(`return JSON.parse(localStorage.getItem('quorvelant:reading:${SAMPLE.id}'))`);
      return Math.abs((stored?.scrollTop ?? -1) - before) < 2;
    });
    await closeReader();
    // The diagram page and its process go with the last reader that drew diagrams.
    await waitFor('the diagram page closed with the reader', async () => appWebProcessCount() === 1, 20000);

    await openReader(SAMPLE);
    await waitFor('the stored section', async () => (await active()) === 'ch-vue3-1');
    await waitFor('the stored offset', async () => Math.abs((await scrollTop()) - before) < 2).catch(async (error) => {
      const stored = await driver.executeScript(`return localStorage.getItem('quorvelant:reading:${SAMPLE.id}')`);
      throw new Error(`${error.message}: scrollTop ${await scrollTop()}, stored ${stored}, before ${before}`);
    });
    // The section shown at opening is not marked read; chosen ones are, on disk too.
    const read = await driver.executeScript(
      `return localStorage.getItem('quorvelant:reading:${SAMPLE.id}:read')`,
    );
    assert.deepEqual(JSON.parse(read), ['ch-vue3-1']);
  });

  it('finds a word of a later chapter and opens that chapter', async () => {
    await driver.executeScript(`document.querySelector('.reader-toolbar button[aria-label="全书搜索"]').click()`);
    const box = await driver.findElement(By.css('.reader-search input'));
    await box.sendKeys('createRenderer', Key.ENTER);
    await waitFor('the search results', async () => (await count('.reader-search-results li')) > 0);
    await shot('reader-sample-search-zh');
    await driver.findElement(By.css('.reader-search-results li button')).click();
    await waitFor('the later chapter', async () => (await active()) === 'ch-vue3-3');
    await waitFor('the query highlighted in the text', async () => (await count('.reader-content strong')) > 0);
  });

  it('shows the sample in English in the light theme after the reader window reloads', async () => {
    await reloadWith(driver, { language: 'en-US', theme: 'light' });
    await waitFor('the contents', async () => (await count('.reader-toc-entry')) > 0, 15000);
    await waitFor('the section read last', async () => (await active()) === 'ch-vue3-3');
    await chooseSection('ch-vue3-2');
    await waitFor('a rendered diagram', async () => (await count('.mermaid-wrapper svg')) > 0, 20000);
    await shot('reader-sample-en-light');
    await chooseSection('preface');
    await closeReader();
  });

  it('makes the diagram page ahead of the first diagram only once the user leaves the windows alone', async () => {
    await waitFor('the diagram page closed with the reader', async () => appWebProcessCount() === 1, 20000);
    // The main window says the user acts in it, as a page does while the user
    // scrolls, clicks or types (nothing answers that message).
    const acts = async (active) => {
      await driver.switchTo().window(mainHandle);
      await driver.executeScript(`window.__QUORVELANT_INTERNALS__.invoke('shell:user-active', { active: ${active} }); return null;`);
    };
    await acts(true);
    // The reader opens at the preface, which has no diagram: nothing asks for one.
    await openReader(SAMPLE);
    await waitFor('the preface', async () => (await active()) === 'preface');
    await waitFor('the whole book drawn', async () => (await count('.reader-toc-entry')) === 7);
    const watchedUntil = Date.now() + 3000;
    while (Date.now() < watchedUntil) {
      assert.equal(appWebProcessCount(), 1, 'no diagram page while the user acts');
      await driver.executeScript('return null');
    }
    assert.equal(await count('.mermaid-wrapper, .mermaid-loading'), 0);
    await acts(false);
    await waitFor('the diagram page made once the windows are quiet', async () => appWebProcessCount() === 2, 20000);
    await driver.switchTo().window((await driver.getAllWindowHandles()).find((h) => h !== mainHandle));
    await closeReader();
  });
});
