// Reader explanations in the real application against the scripted model, on a
// book written to disk: a passage explained, deepened and answered again from
// its stored explanation in a reopened reader; lines selected in the source
// pane quoted into a note; in Chinese, then English.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import { openLedgerReader, placeLedgerBook } from './ledger_book.mjs';
import { bridgeCall, pageHelpers, reloadWith, screenshot, startApp, useScriptedModel, waitFor } from './support.mjs';

describe('reader explanations on a book written to disk', () => {
  let driver;
  let mainHandle;
  let bookPath;
  let peer;
  let configBefore;
  const { count, css, click, text } = pageHelpers(() => driver);
  const openReader = () => openLedgerReader(driver, mainHandle, bookPath);

  /** Selects the text node of the chapter that starts with `start`. */
  const selectPassage = (start) =>
    driver.executeScript(
      `const walker = document.createTreeWalker(document.querySelector('.reader-content'), NodeFilter.SHOW_TEXT);
       let node = walker.nextNode();
       while (node && !node.textContent.startsWith(arguments[0])) node = walker.nextNode();
       const range = document.createRange();
       range.selectNodeContents(node);
       document.getSelection().removeAllRanges();
       document.getSelection().addRange(range);`,
      start,
    );
  const explainSelected = async () => {
    await waitFor('the AI button', async () => driver.executeScript("return !document.querySelector('.reader-toolbar button').disabled"));
    await click('.reader-toolbar button');
  };

  before(async () => {
    ({ driver, mainHandle } = await startApp({ language: 'zh-CN', theme: 'light' }));
    ({ bookPath } = await placeLedgerBook(driver));
    peer = await startScriptedPeer();
    configBefore = await useScriptedModel(driver, peer, 'sk-e2e-reader-explain-0001');
    await openReader();
  });

  after(async () => {
    if (driver && configBefore) await bridgeCall(driver, 'set_llm_config', { config: configBefore });
    if (driver) await driver.quit();
    if (peer) await peer.close();
  });

  it('explains a passage with the model, deepens it, and answers the reopened reader from the stored explanation', async () => {
    await click('.reader-toc-entry[data-section-id="l-2"]');
    await waitFor('chapter 2', async () => (await text('.reader-section-title')) === 'Balance');
    await selectPassage('The balance folds');
    // The model holds its answers: the panel says it waits, with Stop.
    peer.fault({ kind: 'readerSelection', fault: { hold: true } }, { kind: 'deepDive', fault: { hold: true } });
    await explainSelected();
    await peer.waitFor('readerSelection');
    const waiting = async () => /^正在等待模型回复：\d+ 秒停止$/.test((await text('.reader-side-panel .ai-explain-wait')) ?? '');
    await waitFor('the wait for the explanation', waiting);
    await screenshot(driver, 'reader-explain-wait-zh');
    peer.release();
    await waitFor('the explanation', async () => ((await text('.reader-side-panel .ai-explain-panel')) ?? '').includes('脚本模型的选段解读。'), 30000);
    assert.equal(peer.requestsOf('readerSelection').length, 1);
    assert.ok(peer.requestsOf('readerSelection')[0].user.includes('The balance folds the entries into one sum'));
    // The deep dive waits the same way; Stop cancels it and keeps the explanation.
    await click('.ai-explain-actions button');
    await peer.waitFor('deepDive');
    await waitFor('the wait for the deep dive', waiting);
    await screenshot(driver, 'reader-deep-dive-wait-zh');
    await click('.reader-side-panel .ai-explain-wait button');
    await waitFor('the deep dive stopped', async () => ((await text('.reader-side-panel .ai-explain-panel')) ?? '').includes('已停止解读。'));
    assert.ok((await text('.reader-side-panel .ai-explain-panel')).includes('脚本模型的选段解读。'));
    await waitFor('the deep dive cancelled', async () => peer.requestsOf('deepDive')[0].aborted === true, 30000);
    peer.release();
    await click('.ai-explain-actions button');
    await waitFor('the deep dive', async () => (await count('.reader-side-panel .ai-explain-section.deep')) === 1, 30000);
    assert.equal(peer.requestsOf('deepDive').length, 2);
    await screenshot(driver, 'reader-tools-explain-zh');

    await driver.close();
    await openReader();
    await click('.reader-toc-entry[data-section-id="l-2"]');
    await waitFor('chapter 2', async () => (await text('.reader-section-title')) === 'Balance');
    await selectPassage('The balance folds');
    await explainSelected();
    await waitFor('the stored deep dive', async () => (await count('.reader-side-panel .ai-explain-section.deep')) === 1);
    assert.ok((await text('.reader-side-panel .ai-explain-panel')).includes('脚本模型的深入解读。'));
    assert.equal(peer.requestsOf('readerSelection').length, 1);
    assert.equal(peer.requestsOf('deepDive').length, 2);
  });

  it('quotes lines selected in the source pane into a note, in both languages', async () => {
    const showSource = async () => {
      await click('.reader-content button.fact-link');
      await waitFor('the source pane', async () => (await count('.reader-side-panel .source-line[data-line="10"]')) === 1, 15000);
    };
    await showSource();
    await driver.executeScript(`
      const line = (n) => document.querySelector('.reader-side-panel .source-line[data-line="' + n + '"] .line-code');
      const range = document.createRange();
      range.setStartBefore(line(9).firstChild ?? line(9));
      range.setEndAfter(line(9).lastChild ?? line(9));
      document.getSelection().removeAllRanges();
      document.getSelection().addRange(range);
      document.querySelector('.reader-side-panel .source-viewer-scroll').dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));`);
    await waitFor('the source selection', async () =>
      driver.executeScript("return document.querySelector('.reader-toolbar button:nth-child(2)').title.includes('59')"),
    );
    await screenshot(driver, 'reader-tools-source-zh');
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the note editor', async () => ((await text('.book-notes-editor-quote span')) ?? '').includes('this.entries.reduce'));
    await css('.book-notes-editor textarea').sendKeys(Key.CONTROL, Key.ENTER);
    const notesFile = join(bookPath, 'notes', 'notes.json');
    await waitFor('the stored note', async () => existsSync(notesFile) && JSON.parse(readFileSync(notesFile, 'utf8')).length === 1);
    const stored = JSON.parse(readFileSync(join(bookPath, 'notes', 'notes.json'), 'utf8'));
    assert.ok(stored.some((note) => note.chapterId === 'l-2' && note.quote.startsWith('return this.entries.reduce')), JSON.stringify(stored));

    await reloadWith(driver, { language: 'en-US' });
    await waitFor('chapter 2', async () => (await text('.reader-section-title')) === 'Balance');
    await showSource();
    await screenshot(driver, 'reader-tools-source-en');
    await selectPassage('The balance folds');
    await explainSelected();
    await waitFor('the stored explanation', async () => (await count('.reader-side-panel .ai-explain-section.deep')) === 1);
    assert.equal(peer.requestsOf('readerSelection').length, 1);
    // A passage of prose is quoted as prose, with no way to code it did not come from.
    assert.equal(await count('.reader-side-panel .ai-explain-panel blockquote'), 1);
    assert.equal(await count('.reader-side-panel .ai-explain-quote-box'), 0);
    await screenshot(driver, 'reader-tools-explain-en');
  });
});
