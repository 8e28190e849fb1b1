// The built-in sample book in the reader window: a passage explained from the
// sample's own explanations without a model, a note kept in the sample's own
// book folder, and the sample exported to an EPUB that passes epubcheck.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bridgeCall, openReaderWindow, pageHelpers, readerSteps, startApp, waitFor } from './support.mjs';

const SAMPLE = { id: 'official-sample-vue3-core', bookPath: 'official-samples/vue3-core-analysis', title: 'Sample' };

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
});
