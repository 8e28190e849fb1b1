// The built-in sample book in the reader window: a passage explained from the
// sample's own explanations without a model, a note kept in the sample's own
// book folder, and the sample exported to an EPUB that passes epubcheck. Then
// the sample in the main window after a switch to Traditional Chinese and to
// Spanish: its shelf card, its book tab and its workspace say that language's
// title and topic, and nothing of the English sample's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bridgeCall, countElements, openReaderWindow, pageHelpers, readerSteps, screenshot, startApp, waitFor, waitForSettledPage } from './support.mjs';

const SAMPLE = { id: 'official-sample-vue3-core', bookPath: 'official-samples/vue3-core-analysis', title: 'Sample' };

/** The interface's own text for a key of the message tables, in one language. */
const tableText = (code, group, key) =>
  JSON.parse(readFileSync(new URL(`../../ui/src/locales/${code}/${group}.json`, import.meta.url), 'utf8'))[key];

/** What the English sample says of itself, which no other language may show. */
const ENGLISH_SAMPLE = /Vue 3 Core, Explained|Official Sample|core internals/i;

describe('the sample book explained, annotated and exported', () => {
  let driver;
  let mainHandle;
  const { count } = pageHelpers(() => driver);
  const { chooseSection, closeReader, shot } = readerSteps(
    () => driver,
    () => mainHandle,
  );
  const openReader = (book, label) => openReaderWindow(driver, mainHandle, book, label);

  before(async () => {
    ({ driver, mainHandle } = await startApp({ language: 'en-US' }));
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('answers an explanation of the sample from its own explanations, without a model', async () => {
    await openReader(SAMPLE);
    await chooseSection('ch-vue3-1');
    await driver.executeScript(`
      const walker = document.createTreeWalker(document.querySelector('.reader-content .markdown-render'), NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && node.textContent.trim().length < 20) node = walker.nextNode();
      const range = document.createRange();
      range.selectNodeContents(node);
      document.getSelection().removeAllRanges();
      document.getSelection().addRange(range);`);
    await waitFor('the AI button', async () => driver.executeScript("return !document.querySelector('.reader-toolbar button').disabled"));
    await driver.executeScript("document.querySelector('.reader-toolbar button').click()");
    await waitFor('the explanation', async () => (await count('.reader-side-panel .ai-explain-section')) >= 3);
    assert.equal(await count('.reader-side-panel .ai-explain-section.deep'), 1);
    await shot('reader-sample-explain-en');
  });

  it('keeps notes on the sample and exports it to an EPUB that passes epubcheck', async () => {
    const notes = await bridgeCall(driver, 'save_book_note_command', {
      bookPath: SAMPLE.bookPath,
      note: { id: 'sample-note', chapterId: 'ch-vue3-1', chapterTitle: 'c1', quote: '', comment: 'kept', color: 'yellow', createdAt: '', updatedAt: '' },
    });
    assert.equal(notes.ok, true, JSON.stringify(notes.value));
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    assert.ok(existsSync(join(info.booksDir, 'official-samples', 'vue3-core-analysis', 'notes')));

    await driver.executeScript("[...document.querySelectorAll('.reader-toolbar button')].find((b) => b.textContent.trim() === 'EPUB').click()");
    await waitFor('the export dialog', async () => (await count('.book-export-modal')) === 1);
    await waitFor('the default folder', async () =>
      driver.executeScript("return (document.querySelector('.book-export-dir code')?.textContent ?? '').includes('/')"),
    );
    await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
    await waitFor('the EPUB export', async () => (await count('.book-export-success')) === 1, 120000);
    const epub = await driver.executeScript("return document.querySelector('.book-export-success code').textContent");
    const check = spawnSync('java', ['-jar', '/usr/bin/epubcheck', '-q', epub], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.ok(readFileSync(epub).length > 0);
    await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
    await closeReader();
  });

  it('shows the sample in the language chosen, after a switch while it is open and on the shelf', async () => {
    await driver.switchTo().window(mainHandle);
    const choose = async (nativeName, code) => {
      await driver.executeScript("document.querySelector('.language-toggle-btn').click()");
      await waitFor('the language list', async () => (await count('.language-toggle-option')) === 10);
      await driver.executeScript(
        "[...document.querySelectorAll('.language-toggle-option')].find((o) => o.textContent.includes(arguments[0])).click()",
        nativeName,
      );
      await waitFor(`the ${code} interface`, async () => (await driver.executeScript('return document.documentElement.lang')) === code);
    };
    const clickTitled = (title) =>
      waitFor(`the button "${title}"`, () =>
        driver.executeScript('const b = [...document.querySelectorAll("button")].find((b) => b.title === arguments[0]); b?.click(); return Boolean(b);', title),
      );
    /** The sample's book tab and its workspace, opened from the project's book tier. */
    const workspace = async () => {
      await waitFor('the book tier', () =>
        driver.executeScript(`document.querySelector('.workbench-tab[data-tier="book"]')?.click(); return Boolean(document.querySelector('[data-book-tab="workspace"]'));`),
      20000);
      await driver.executeScript(`document.querySelector('[data-book-tab="workspace"]').click()`);
      try {
        await waitFor('the workspace', async () => (await countElements(driver, '[data-testid="book-workspace"] .workspace-header h2')) === 1, 15000);
      } catch (error) {
        await screenshot(driver, 'reader-sample-workspace-missing');
        throw error;
      }
      await waitForSettledPage(driver);
      return driver.executeScript(`return {
        tab: document.querySelector('[data-book-tab="workspace"]').title,
        title: document.querySelector('[data-testid="book-workspace"] .workspace-header h2').textContent,
        topic: document.querySelector('[data-testid="book-workspace"] .workspace-eyebrow .badge-topic')?.textContent ?? '',
        text: document.body.innerText,
      }`);
    };
    const cardTitle = () => driver.executeScript("return document.querySelector('.book-card.sample-card .book-card-title')?.textContent ?? ''");
    const expect = (seen, title, topic, where) => {
      assert.equal(seen.tab, title, `${where}: the book tab's tooltip`);
      assert.ok(seen.title.startsWith(title), `${where}: ${seen.title}`);
      assert.ok(seen.topic.endsWith(topic), `${where}: ${seen.topic}`);
      assert.doesNotMatch(seen.text, ENGLISH_SAMPLE, where);
    };

    // Opened in English, then switched to Traditional Chinese while it is shown.
    await driver.executeScript("document.querySelector('.brand').click()");
    await clickTitled(tableText('en-US', 'home', 'sampleVue3Desc'));
    assert.equal((await workspace()).tab, 'Vue 3 Core, Explained (Official Sample)');
    await choose('繁體中文', 'zh-TW');
    const traditional = ['《Vue 3 核心原始碼解讀：響應式與渲染器》（官方示範樣書）', 'Vue 3 響應式與渲染核心'];
    expect(await workspace(), ...traditional, 'zh-TW workspace');
    await screenshot(driver, 'reader-sample-switched-zh-TW');
    await driver.executeScript("document.querySelector('.brand').click()");
    await waitFor('the Traditional Chinese card', async () => (await cardTitle()) === traditional[0]);

    // On the shelf, then opened, in Spanish: the title and topic of the Spanish tables.
    await choose('Español', 'es-ES');
    const spanish = [tableText('es-ES', 'onboarding', 'sampleTitle'), tableText('es-ES', 'onboarding', 'sampleTopic')];
    await waitFor('the Spanish card', async () => (await cardTitle()) === spanish[0]);
    await screenshot(driver, 'reader-sample-shelf-es');
    await clickTitled(tableText('es-ES', 'home', 'sampleVue3Desc'));
    expect(await workspace(), ...spanish, 'es-ES workspace');
    await screenshot(driver, 'reader-sample-workspace-es');
    await choose('English', 'en-US');
  });
});
