// The views after the home page in English and in German, on a fixture
// project whose model refuses the tier requests: the workbench tiers with the
// model's failure, and for an English book about the project the reader (a
// chapter with its credibility panel), the code window and the project map.
// Each speaks the interface language only. A language chosen in the main
// window reaches an open reader window without a reload.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import {
  automation,
  bridgeCall,
  cjkTexts,
  countElements,
  openReaderWindow,
  screenshot,
  startSession,
  switchToLabel,
  switchToNewLabel,
  useScriptedModel,
  waitFor,
  waitForApp,
} from './support.mjs';

/**
 * Views whose texts are still being moved into the message tables by other
 * work (the heuristic tiers, the credibility check and the walkthrough cues);
 * what they show is reported, not failed on.
 */
const PENDING = '.chapter-credibility, .chapter-walkthrough, .walkthrough-panel, .tier-panel';

/** The map's own texts, which the model wrote (the scripted model writes them in Chinese). */
const MAP_MODEL_TEXT =
  '.pm-hero-oneliner, .pm-hero-problem, .pm-band-name, .pm-band-desc, .pm-node-title, .pm-node-takeaway, .pm-step-title';

/** A small project and a one-chapter English book about it. */
function writeFixture(booksDir, projectDir) {
  mkdirSync(join(projectDir, 'src'), { recursive: true });
  writeFileSync(
    join(projectDir, 'src', 'stack.ts'),
    ['export class Stack<T> {', '  private items: T[] = [];', '', '  push(item: T): void {', '    this.items.push(item);', '  }', '}', ''].join('\n'),
  );
  const book = join(booksDir, 'lang-group', 'lang-book');
  mkdirSync(join(book, 'chapters'), { recursive: true });
  const json = (name, value) => writeFileSync(join(book, name), JSON.stringify(value));
  json('meta.json', {
    id: 'lang-book',
    title: 'Stack Internals',
    projectName: 'stack-demo',
    sourcePath: projectDir,
    status: 'completed',
    bookLanguage: 'en-US',
    techStack: ['TypeScript'],
  });
  json('outline.json', {
    bookTitle: 'Stack Internals',
    summary: 'How the stack keeps its items.',
    chapters: [{ id: 's-1', order: 1, title: 'The stack', summary: 'Storage.', keyFiles: ['src/stack.ts'] }],
  });
  json('glossary.json', { terms: [] });
  json('state.json', { bookId: 'lang-book', phase: 'done' });
  writeFileSync(
    join(book, 'chapters', '01-the-stack.md'),
    '# The stack\n\nItems live in a private array [FACT:src/stack.ts:1-2], and `push` appends [FACT:src/stack.ts:4-6].\n\n' +
      '[INFERENCE] A stack keeps the newest item on top.\n',
  );
  return book;
}

describe('secondary windows follow the interface language', () => {
  let driver;
  let mainHandle;
  let book;
  let projectDir;
  let peer;
  let modelBefore;
  const pending = {};

  const chooseInMainWindow = async (nativeName) => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("document.querySelector('.language-toggle-btn').click()");
    await waitFor('the language list', async () => (await countElements(driver, '.language-toggle-option')) === 10);
    await driver.executeScript(
      "[...document.querySelectorAll('.language-toggle-option')].find((o) => o.textContent.includes(arguments[0])).click()",
      nativeName,
    );
  };

  /** CJK texts of the current window; those of views still pending are put aside. */
  const check = async (problems, view, modelText = '') => {
    const found = await cjkTexts(driver, [PENDING, modelText].filter(Boolean).join(', '));
    if (found.length) problems[view] = found;
    const all = await cjkTexts(driver, modelText);
    const aside = all.filter((text) => !found.includes(text));
    if (aside.length) pending[view] = aside;
  };

  before(async () => {
    driver = await startSession();
    mainHandle = await driver.getWindowHandle();
    await waitForApp(driver);
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    projectDir = join(info.currentDataDir, '..', 'stack-demo');
    book = { id: 'lang-book', bookPath: writeFixture(info.booksDir, projectDir), title: 'Stack Internals' };
    writeFileSync(join(projectDir, 'README.md'), '# Stack Demo\n\nA tiny stack.\n');
    // The model answers everything but the three tier requests, which it refuses every time.
    peer = await startScriptedPeer();
    for (const kind of ['repBrief', 'repParagraphs', 'repTopics']) peer.fault({ kind, times: 1000, fault: { text: 'I cannot help with that.' } });
    modelBefore = await useScriptedModel(driver, peer, 'sk-language');
  });

  after(async () => {
    if (Object.keys(pending).length) console.log('CJK texts in views still pending:', JSON.stringify(pending, null, 2));
    if (driver && modelBefore) await bridgeCall(driver, 'set_llm_config', { config: modelBefore });
    if (driver) await driver.quit();
    await peer?.close?.();
  });

  for (const [code, short] of [
    ['en-US', 'en'],
    ['de-DE', 'de'],
  ]) {
    it(`${code}: reader, code window and project map speak ${code} only`, async () => {
      await driver.switchTo().window(mainHandle);
      await driver.executeScript(
        `localStorage.setItem('qvl_ui_language', arguments[0]);
         localStorage.setItem('qvl_onboarding_completed_v1', 'true');
         localStorage.setItem('quorvelant-recent-projects', JSON.stringify([{ path: arguments[1], name: 'stack-demo', lastOpenedAt: '2026-01-01T00:00:00Z', kind: 'local' }]));`,
        code,
        projectDir,
      );
      await driver.navigate().refresh();
      await waitForApp(driver);
      const problems = {};

      // The workbench: the tiers fall back to the scan's own, and the model's refusal is said in this language.
      await driver.wait(until.elementLocated(By.css(`.recent-project-chip[title="${projectDir}"]`)), 10000);
      await driver.findElement(By.css(`.recent-project-chip[title="${projectDir}"]`)).click();
      await driver.wait(until.elementLocated(By.css('.unified-workbench')), 20000);
      await waitFor('the tier requests to fail', async () => peer.requestsOf('fallback').length >= 3 && (await countElements(driver, '.workbench-ai-error')) > 0, 60000);
      for (const tier of ['brief', 'paragraphs', 'topics']) {
        const tab = await driver.findElements(By.css(`.workbench-tab[data-tier="${tier}"]`));
        if (tab.length) await driver.executeScript('arguments[0].click()', tab[0]);
        await driver.sleep(300);
        await check(problems, `workbench ${tier}`);
        await screenshot(driver, `language-${short}-workbench-${tier}`);
      }

      await openReaderWindow(driver, mainHandle, book);
      await driver.executeScript(`document.querySelector('.reader-toc-entry[data-section-id="s-1"]').click()`);
      await waitFor('the chapter', async () => (await countElements(driver, '.reader-content button.fact-link')) > 0, 15000);
      await waitFor('the credibility panel', async () => (await countElements(driver, '.chapter-credibility')) > 0, 15000);
      await check(problems, 'reader');
      await screenshot(driver, `language-${short}-reader`);
      await driver.close();

      await driver.switchTo().window(mainHandle);
      const code_ = await automation(driver, 'openCodeWindow', {
        bookId: book.id,
        sourcePath: projectDir,
        projectName: 'stack-demo',
        bookPath: book.bookPath,
        filePath: 'src/stack.ts',
        startLine: 1,
        endLine: 2,
      });
      assert.equal(code_.ok, true, JSON.stringify(code_.value));
      await switchToNewLabel(driver, `code-${book.id}`);
      await waitForApp(driver);
      await waitFor('the source', async () => (await countElements(driver, '.line-code')) > 0, 15000);
      // A file that is gone: the host's failure in the interface language.
      await driver.executeScript(
        "window.__QUORVELANT_INTERNALS__.invoke('plugin:event|emit', { event: 'quorvelant:code-navigate', payload: { bookId: arguments[0], sourcePath: arguments[1], filePath: 'src/gone.ts' } })",
        book.id,
        projectDir,
      );
      await waitFor('the failed load', async () => (await countElements(driver, '[role="alert"]')) > 0, 10000);
      await check(problems, 'code window');
      await screenshot(driver, `language-${short}-code`);
      await driver.close();

      await driver.switchTo().window(mainHandle);
      const map = await automation(driver, 'openProjectMapWindow', {
        bookId: book.id,
        sourcePath: projectDir,
        projectName: 'stack-demo',
        bookPath: book.bookPath,
      });
      assert.equal(map.ok, true, JSON.stringify(map.value));
      await switchToNewLabel(driver, `project-map-${book.id}`);
      await waitForApp(driver);
      await driver.sleep(1500);
      await check(problems, 'project map', MAP_MODEL_TEXT);
      await screenshot(driver, `language-${short}-map`);
      await driver.close();
      await driver.switchTo().window(mainHandle);

      assert.deepEqual(problems, {});
    });
  }

  it('a language chosen in the main window reaches an open reader without a reload', async () => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US');");
    await driver.navigate().refresh();
    await waitForApp(driver);
    await openReaderWindow(driver, mainHandle, book);
    const readerHandle = await driver.getWindowHandle();
    await driver.executeScript('window.__sameDocument = true;');
    const shown = () => driver.executeScript("return document.querySelector('.reader-toolbar')?.innerText ?? ''");
    const english = await shown();

    await chooseInMainWindow('Deutsch');
    await driver.switchTo().window(readerHandle);
    await waitFor('the reader in German', async () => driver.executeScript("return document.documentElement.lang === 'de-DE'"));
    assert.equal(await driver.executeScript('return window.__sameDocument === true'), true, 'the reader was reloaded');
    await waitFor('the toolbar in German', async () => (await shown()) !== english);
    assert.deepEqual(await cjkTexts(driver, PENDING), []);
    await screenshot(driver, 'language-switch-reader-de');

    // And back, through the same menu.
    await chooseInMainWindow('English');
    await switchToLabel(driver, `reader-${book.id}`);
    await waitFor('the reader in English', async () => (await shown()) === english);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });
});
