// The views after the home page in English and in German, on a fixture
// project whose model refuses the tier requests: the workbench tiers with the
// model's failure, a book written about the project by the model and its
// workspace, the change dialog after a source change, and for an English book
// about the project the reader (a chapter with its credibility panel), the
// code window and the project map. Each shows no CJK character outside the
// language menus and the text the model wrote, and no date in another
// language's form. Then the maps the host makes without a model (a project
// whose model map fails, a book without a map), the built-in sample's EPUB
// and notes export and a book merged by the host, exported as it is. A
// language chosen in the main window reaches an open reader window, with the
// explanation failure it shows, and names an open code window without a
// reload. The knowledge search says the steps of a book-made map in the
// interface language, Russian included.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import {
  PATIENCE_MS,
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
  waitForSettledPage,
} from './support.mjs';

/** Menus that name each language in its own words: the interface language's and the book language's. */
const LANGUAGE_MENUS = 'select[name="bookLanguage"]';

/** The model's own texts, its map and the book it writes about the project: in English, so they need no exception. */
const ENGLISH_BOOK = {
  outline: {
    bookTitle: 'Stack Walkthrough',
    summary: 'A short book about a tiny stack.',
    chapters: [{ id: 'ch-1', order: 1, title: 'The stack and its items', summary: 'How items are kept.', keyFiles: ['src/stack.ts'], dependsOn: [] }],
    glossary: { terms: [{ term: 'Stack', definition: 'A last-in, first-out list.', plainExplanation: 'Like a pile of plates.', firstChapterId: 'ch-1', aliases: [] }] },
  },
  chapter: (request) => {
    const review = /独立小节「## (.+?)」/.exec(request.system)?.[1] ?? 'Review';
    return [
      'The stack keeps its items in a private array [FACT:src/stack.ts:1-2].',
      '',
      'This chapter answers where an item goes when it is pushed.',
      '',
      '## How it works',
      '',
      '`push` appends the item to the end of the array [FACT:src/stack.ts:4-6].',
      '',
      '[INFERENCE] Keeping the array private protects the order of the items.',
      '',
      'In short: the newest item is always on top.',
      '',
      `## ${review}`,
      '',
      '<details><summary>Q: Where does a pushed item go?</summary>',
      '',
      '**Answer**: to the end of the array [FACT:src/stack.ts:4-6].',
      '',
      '</details>',
    ].join('\n');
  },
  polish: { refinedOpening: '', refinedClosing: '' },
  map: {
    overview: { oneLiner: 'A tiny stack', problemSolved: 'Keeping items in order', summary: 'One class keeps its items in an array.' },
    layers: [
      { id: 'entry', name: 'Entry', description: 'Where callers start.', moduleIds: ['m1'] },
      { id: 'core', name: 'Core', description: 'Where the items are kept.', moduleIds: ['m2'] },
    ],
    modules: [1, 2].map((i) => ({
      id: `m${i}`,
      order: i,
      title: `Module ${i}`,
      summary: `What module ${i} does.`,
      whyExists: `To keep task ${i} in one place.`,
      keyTakeaway: `Module ${i} does one thing.`,
      coreFocus: `Task ${i}`,
      keyFiles: ['src/stack.ts'],
      dependsOn: i > 1 ? [`m${i - 1}`] : [],
    })),
    learningPath: [{ id: 'step-1', title: 'Read the stack', kind: 'module', whyFirst: 'Everything else uses it.', afterReading: 'You know where items go.', estimatedMinutes: 5, filePath: 'src/stack.ts', startLine: 1, endLine: 5 }],
    concepts: [{ term: 'Stack', moduleId: 'm1', explanation: 'Last in, first out.' }],
    keyFunctions: [],
  },
  frontmatter: {
    prefaceMd: '# Preface\n\nThis book reads a tiny stack.',
    prerequisitesAppendixMd: '# Before you read\n\nBasic TypeScript.',
    readingPath: ['ch-1'],
    glossaryAppendixMd: '# Glossary\n\n### Stack\n\nA last-in, first-out list.',
    aboutProjectMd: '# About the project\n\nA stack of items.',
  },
};

/** The interface's own text for a key of the message tables, in one language. */
const tableText = (code, group, key) =>
  JSON.parse(readFileSync(new URL(`../../ui/src/locales/${code}/${group}.json`, import.meta.url), 'utf8'))[key];

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af\uff00-\uffef\u3000-\u303f]/;

/** Dates written in a form that is not the language's own: ISO stamps anywhere, and the other form of day and month. */
const FOREIGN_DATES = {
  'en-US': [/\b\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2})?/, /\b\d{1,2}\.\d{1,2}\.\d{4}\b/],
  'de-DE': [/\b\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2})?/, /\b\d{1,2}\/\d{1,2}\/\d{4}\b/, /\b\d{1,2}:\d{2}(?::\d{2})? ?[AP]M\b/],
};
const foreignDates = (text, code) => FOREIGN_DATES[code].flatMap((form) => text.match(form) ?? []);

/** The text files of an EPUB (package, contents, pages), by name. */
function epubTexts(path) {
  const unzip = (...args) => spawnSync('unzip', args, { encoding: 'utf8' }).stdout;
  const names = unzip('-Z1', path).split('\n').filter((name) => /\.(xhtml|ncx|opf)$/.test(name));
  return Object.fromEntries(names.map((name) => [name, unzip('-p', path, name)]));
}

/** A library whose model map fails: the host makes its map from the scan, with a dependency summary. */
function writeLibrary(dir) {
  mkdirSync(join(dir, 'tokens'), { recursive: true });
  writeFileSync(join(dir, 'requirements.txt'), 'cryptography>=3\n');
  writeFileSync(join(dir, 'tokens', '__init__.py'), 'from .api import encode, decode\n');
  writeFileSync(join(dir, 'tokens', 'api.py'), 'def encode(payload, key):\n    return sign(payload, key)\n\n\ndef decode(token, key):\n    return verify(token, key)\n');
  writeFileSync(join(dir, 'tokens', 'keys_cache.py'), 'class KeysCache:\n    def __init__(self):\n        self.keys = {}\n');
}

const SAMPLE = { id: 'official-sample-vue3-core', bookPath: 'official-samples/vue3-core-analysis', title: 'Sample' };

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
  let written;
  let libraryDir;
  let mergedChecked = false;

  const chooseInMainWindow = async (nativeName) => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("document.querySelector('.language-toggle-btn').click()");
    await waitFor('the language list', async () => (await countElements(driver, '.language-toggle-option')) === 10);
    await driver.executeScript(
      "[...document.querySelectorAll('.language-toggle-option')].find((o) => o.textContent.includes(arguments[0])).click()",
      nativeName,
    );
  };

  /** CJK texts of the current window, outside the language menus. */
  const check = async (problems, view) => {
    const found = await cjkTexts(driver, LANGUAGE_MENUS);
    const language = await driver.executeScript('return document.documentElement.lang');
    const dates = FOREIGN_DATES[language] ? foreignDates(await driver.executeScript('return document.body.innerText'), language) : [];
    if (found.length || dates.length) problems[view] = [...found, ...dates.map((date) => `date: ${date}`)];
  };

  const clickCss = async (selector, timeoutMs = 20000) => {
    const element = await driver.wait(until.elementLocated(By.css(selector)), timeoutMs);
    await driver.wait(until.elementIsEnabled(element), timeoutMs);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };

  /** The book tier of the open project: the model writes its book once, in the first language; the workspace opens. */
  const bookWorkspace = async (problems, code) => {
    await clickCss('.workbench-tab[data-tier="book"]');
    await driver.wait(until.elementLocated(By.css('[data-testid="book-tier"]')), 10000);
    if (!written) {
      await clickCss('[data-book-tab="generate"]');
      await clickCss(`select[name="bookLanguage"] option[value="${code}"]`);
      await check(problems, 'book settings');
      await clickCss('.generation-start');
      await driver.wait(until.elementLocated(By.css('.outline-confirm')), 30000);
      await check(problems, 'outline');
      await clickCss('.outline-confirm');
      await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
      written = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.title === 'Stack Walkthrough');
      assert.ok(written, 'the book is listed');
      await check(problems, 'book workspace before the run');
      const run = await driver.findElement(By.xpath(`//button[normalize-space(.)="${tableText(code, 'bookWorkspace', 'continueFull')}"]`));
      await driver.executeScript('arguments[0].click()', run);
      await waitFor('the book written', async () => (await bridgeCall(driver, 'load_book_command', { bookPath: written.bookPath })).value.meta.status === 'completed', 60000);
      await waitFor('the run to end', async () => (await countElements(driver, '.global-pipeline-banner')) === 0, 30000);
    } else {
      await clickCss('[data-book-tab="books"]');
      await clickCss(`[data-book-id="${written.id}"] .btn-primary`);
      await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);
    }
    await waitForSettledPage(driver);
  };

  /** A changed source file, then the workspace's change detection and its dialog. */
  const changeDialog = async (problems, short) => {
    const file = join(projectDir, 'src', 'stack.ts');
    writeFileSync(file, `${readFileSync(file, 'utf8')}// touched in ${short}\n`);
    await clickCss(`[data-testid="book-workspace"] button[title="${tableText(short === 'en' ? 'en-US' : 'de-DE', 'bookWorkspace', 'incrementalDiffTitle')}"]`);
    await driver.wait(until.elementLocated(By.css('.diff-dialog')), 30000);
    await waitForSettledPage(driver);
    await check(problems, 'change dialog');
    await screenshot(driver, `language-${short}-change-dialog`);
    await clickCss('.diff-dialog .radar-close');
    await waitFor('the dialog to close', async () => (await countElements(driver, '.diff-dialog')) === 0);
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
    peer = await startScriptedPeer({ scenario: ENGLISH_BOOK });
    for (const kind of ['repBrief', 'repParagraphs', 'repTopics']) peer.fault({ kind, times: 1000, fault: { text: 'I cannot help with that.' } });
    // The library's map is refused too: the host makes it from the scan.
    libraryDir = join(info.currentDataDir, '..', 'token-lib');
    writeLibrary(libraryDir);
    peer.fault({ kind: 'map', match: 'token-lib', times: 1000, fault: { status: 500, message: 'map refused' } });
    modelBefore = await useScriptedModel(driver, peer, 'sk-language');
  });

  after(async () => {
    if (driver && modelBefore) await bridgeCall(driver, 'set_llm_config', { config: modelBefore });
    if (driver) await driver.quit();
    await peer?.close?.();
  });

  for (const [code, short] of [
    ['en-US', 'en'],
    ['de-DE', 'de'],
  ]) {
    it(`${code}: workbench, book workspace, change dialog, reader, code window and project map speak ${code} only`, async () => {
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
        if (tab.length) {
          await driver.executeScript('arguments[0].click()', tab[0]);
          await waitFor(`the ${tier} tab`, async () => (await countElements(driver, `.workbench-tab.active[data-tier="${tier}"]`)) === 1);
        }
        await waitForSettledPage(driver);
        await check(problems, `workbench ${tier}`);
        await screenshot(driver, `language-${short}-workbench-${tier}`);
      }

      await bookWorkspace(problems, code);
      await check(problems, 'book workspace');
      await screenshot(driver, `language-${short}-book-workspace`);
      await changeDialog(problems, short);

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
      await waitForSettledPage(driver);
      await check(problems, 'project map');
      await screenshot(driver, `language-${short}-map`);
      await driver.close();
      await driver.switchTo().window(mainHandle);

      assert.deepEqual(problems, {});
    });

    it(`${code}: maps the host made, the sample's exports and a book merged by the host speak ${code} only`, async () => {
      await driver.switchTo().window(mainHandle);
      await driver.executeScript(
        `localStorage.setItem('qvl_ui_language', arguments[0]);
         localStorage.setItem('quorvelant-recent-projects', JSON.stringify([
           { path: arguments[1], name: 'token-lib', lastOpenedAt: '2026-01-01T00:00:00Z', kind: 'local' },
           { path: arguments[2], name: 'stack-demo', lastOpenedAt: '2026-01-01T00:00:00Z', kind: 'local' }]));`,
        code,
        libraryDir,
        projectDir,
      );
      await driver.navigate().refresh();
      await waitForApp(driver);
      const problems = {};

      // A map made from the scan: the brief quotes it, the topic tab suggests its steps, its window shows it.
      await clickCss(`.recent-project-chip[title="${libraryDir}"]`);
      await driver.wait(until.elementLocated(By.css('.unified-workbench')), 20000);
      const scanMap = async () => (await bridgeCall(driver, 'load_project_map_for_source_command', { sourcePath: libraryDir })).value;
      await waitFor('the map made from the scan', async () => (await scanMap())?.mapSource === 'scan-heuristic', 60000);
      assert.match((await scanMap()).overview.summary, /核心第三方依赖: cryptography/, 'the host writes the summary with its dependency lines');
      await clickCss('.workbench-tab[data-tier="brief"]');
      await waitFor('the brief quoting the map', async () => (await driver.executeScript("return document.querySelector('.brief-tier')?.innerText ?? ''")).includes('cryptography'), 30000);
      await check(problems, 'brief of a scan-made map');
      await screenshot(driver, `language-${short}-brief-scan-map`);
      await clickCss('.workbench-tab[data-tier="book"]');
      await clickCss('[data-book-tab="topic"]');
      await waitFor('the topic suggestions', async () => (await countElements(driver, '.topic-chip')) > 0, 15000);
      await check(problems, 'topic suggestions of a scan-made map');
      await screenshot(driver, `language-${short}-topic-suggestions`);
      const mapWindow = await automation(driver, 'openProjectMapWindow', { bookId: 'token-lib-map', sourcePath: libraryDir, projectName: 'token-lib' });
      assert.equal(mapWindow.ok, true, JSON.stringify(mapWindow.value));
      await switchToNewLabel(driver, 'project-map-token-lib-map');
      await waitForApp(driver);
      await waitFor('the map', async () => (await countElements(driver, '.pm-stepper .pm-step')) > 0, 20000);
      // Shown in the interface language, so there is nothing to translate.
      assert.equal(await countElements(driver, '.project-map-mismatch-tag, .project-map-translate-btn'), 0);
      await check(problems, 'window of a scan-made map');
      await screenshot(driver, `language-${short}-scan-map`);
      await driver.close();
      await driver.switchTo().window(mainHandle);

      // A map made from a book: the workspace's learning path of the fixture book, which has none stored.
      await driver.navigate().refresh();
      await waitForApp(driver);
      await clickCss(`.recent-project-chip[title="${projectDir}"]`);
      // The workbench may draw itself again while the scan and the map settle: the tabs are clicked until the book is listed.
      await waitFor('the fixture book in the books list', async () => {
        await driver.executeScript(`
          if (!document.querySelector('[data-testid="book-tier"]')) document.querySelector('.workbench-tab[data-tier="book"]')?.click();
          document.querySelector('[data-book-tab="books"]:not(.active)')?.click();`);
        return (await countElements(driver, `[data-book-id="${book.id}"] .btn-primary`)) > 0;
      }, 45000);
      await waitFor("the fixture book's workspace", async () => {
        await driver.executeScript('document.querySelector(arguments[0])?.click()', `[data-book-id="${book.id}"] .btn-primary`);
        return (await countElements(driver, '[data-testid="book-workspace"]')) > 0;
      }, 30000);
      // Each step is taken again until the path shows: a workbench drawn anew
      // while the project settles puts the book tier back on its list.
      const learningTab = `[data-testid="book-workspace"] button[title="${tableText(code, 'bookWorkspace', 'learningPathTooltip')}"]`;
      try {
        await waitFor('the learning path', async () => {
          await driver.executeScript(
            `if (!document.querySelector('[data-testid="book-workspace"]')) {
               if (!document.querySelector('[data-testid="book-tier"]')) document.querySelector('.workbench-tab[data-tier="book"]')?.click();
               document.querySelector('[data-book-tab="books"]:not(.active)')?.click();
               document.querySelector(arguments[1])?.click();
             }
             const tab = document.querySelector(arguments[0]);
             if (tab && tab.getAttribute('aria-selected') !== 'true') tab.click();`,
            learningTab,
            `[data-book-id="${book.id}"] .btn-primary`,
          );
          return (await countElements(driver, '[data-testid="learning-path"] .learning-step')) >= 5;
        }, 90000);
      } catch (error) {
        await screenshot(driver, `language-${short}-learning-path-missing`);
        throw error;
      }
      await check(problems, 'learning path of a book-made map');
      await driver.executeScript(`document.querySelector('[data-testid="learning-path"]').scrollIntoView({ block: 'start' })`);
      await screenshot(driver, `language-${short}-learning-path`);

      // The knowledge search finds the steps of that map: what the map keeps of them is said in this
      // language, and in Russian once the main window switches to it while the dialog is open.
      await clickCss(`[data-testid="book-workspace"] button[title="${tableText(code, 'bookWorkspace', 'searchTooltip')}"]`);
      const searchInput = await driver.wait(until.elementLocated(By.css('.knowledge-search input')), 10000);
      await searchInput.sendKeys('stack');
      const stepRows = "return [...document.querySelectorAll('.knowledge-search-row')].filter((row) => row.textContent.includes('🎓')).length";
      await waitFor('the learning steps found', async () => (await driver.executeScript(stepRows)) > 0, 15000);
      await check(problems, 'knowledge search');
      if (code === 'en-US') {
        await chooseInMainWindow('Русский');
        await waitFor('the Russian interface', async () => (await driver.executeScript('return document.documentElement.lang')) === 'ru-RU', 10000);
        await waitFor('the steps in Russian', async () => (await driver.executeScript(stepRows)) > 0, 10000);
        await check(problems, 'knowledge search in Russian');
        const reasons = await driver.executeScript(
          "return [...document.querySelectorAll('.knowledge-search-row')].filter((row) => row.textContent.includes('🎓')).map((row) => row.querySelector('.knowledge-search-subtitle')?.textContent ?? '')",
        );
        assert.ok(reasons.some((reason) => /[\u0400-\u04ff]/.test(reason)), `a step's reason in Russian: ${JSON.stringify(reasons)}`);
        await driver.executeScript("[...document.querySelectorAll('.knowledge-search-row')].find((row) => row.textContent.includes('🎓')).scrollIntoView({ block: 'center' })");
        await screenshot(driver, 'language-ru-knowledge-search');
        await chooseInMainWindow('English');
        await waitFor('the English interface again', async () => (await driver.executeScript('return document.documentElement.lang')) === 'en-US', 10000);
      }
      await (await driver.wait(until.elementLocated(By.css('.knowledge-search input')), PATIENCE_MS)).sendKeys(Key.ESCAPE);
      await waitFor('the search to close', async () => (await countElements(driver, '.knowledge-search input')) === 0, 10000);

      // The built-in sample: a note, its date, the notes export and the EPUB.
      const saved = await bridgeCall(driver, 'save_book_note_command', {
        bookPath: SAMPLE.bookPath,
        note: { id: `note-${short}`, chapterId: 'ch-vue3-1', chapterTitle: 'x', quote: 'reactive', comment: 'kept', color: 'amber', createdAt: '', updatedAt: '' },
      });
      assert.equal(saved.ok, true, JSON.stringify(saved.value));
      await openReaderWindow(driver, mainHandle, SAMPLE);
      await clickCss(`.reader-toolbar button[title="${tableText(code, 'bookReader', 'bookNotesTooltip')}"]`);
      await waitFor('the notes panel', async () => (await countElements(driver, '.book-notes-tabs button')) === 2, 15000);
      await driver.executeScript("document.querySelectorAll('.book-notes-tabs button')[1].click()");
      await waitFor('the note', async () => (await countElements(driver, '.book-note-date')) > 0, 15000);
      await check(problems, 'sample notes');
      await screenshot(driver, `language-${short}-sample-notes`);
      const downloads = join(process.env.HOME, 'Downloads');
      const before = existsSync(downloads) ? spawnSync('ls', [downloads], { encoding: 'utf8' }).stdout : '';
      await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].at(-1).click()");
      let notesFile = '';
      await waitFor('the notes export', async () => {
        const now = existsSync(downloads) ? spawnSync('ls', [downloads], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean) : [];
        notesFile = now.find((name) => name.endsWith('.md') && !before.split('\n').includes(name)) ?? '';
        return notesFile !== '' && readFileSync(join(downloads, notesFile), 'utf8').length > 0;
      }, 20000);
      const notes = readFileSync(join(downloads, notesFile), 'utf8');
      rmSync(join(downloads, notesFile));
      if (CJK.test(notesFile + notes)) problems['sample notes export'] = [notesFile, ...notes.split('\n').filter((line) => CJK.test(line))];
      const notesDates = foreignDates(notes, 'en-US');
      if (notesDates.length) problems['sample notes export dates'] = notesDates;

      await driver.executeScript("[...document.querySelectorAll('.reader-toolbar button')].find((b) => b.textContent.trim() === 'EPUB').click()");
      await waitFor('the export dialog', async () => (await countElements(driver, '.book-export-modal')) === 1);
      await check(problems, 'sample export dialog');
      await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
      await waitFor('the EPUB export', async () => (await countElements(driver, '.book-export-success')) === 1, 120000);
      const epub = await driver.executeScript("return document.querySelector('.book-export-success code').textContent");
      await check(problems, 'sample export done');
      // The sample's text is English for every interface language but the Chinese, Japanese and Korean ones;
      // its title is the one the reader shows, the language's own where its tables have one.
      assert.match(epub.split('/').at(-1), code === 'en-US' ? /^Vue_3_Core.*\.epub$/ : /^Die_Kernarchitektur_von_Vue_3.*\.epub$/);
      const sampleTexts = epubTexts(epub);
      assert.match(sampleTexts['OEBPS/content.opf'], /<dc:language>en-US<\/dc:language>/);
      for (const [name, xml] of Object.entries(sampleTexts)) {
        const lines = xml.split('\n').filter((line) => CJK.test(line));
        if (lines.length) problems[`sample EPUB ${name}`] = lines.slice(0, 3);
      }
      await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
      await driver.close();
      await driver.switchTo().window(mainHandle);

      // An English book the host merged, exported as it stands (no reader sections).
      if (written && !mergedChecked) {
        const merged = await bridgeCall(driver, 'export_book_epub_command', { bookPath: written.bookPath, exportInput: null });
        assert.equal(merged.ok, true, JSON.stringify(merged.value));
        for (const [name, xml] of Object.entries(epubTexts(merged.value.exportPath))) {
          const lines = xml.split('\n').filter((line) => CJK.test(line));
          if (lines.length) problems[`merged EPUB ${name}`] = lines.slice(0, 3);
        }
        mergedChecked = true;
      }

      assert.deepEqual(problems, {});
    });
  }

  it('a language chosen in the main window reaches an open reader without a reload, and renames an open code window', async () => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US');");
    await driver.navigate().refresh();
    await waitForApp(driver);
    // A code window of a project without a name: its title bar names the open file and the default project name.
    const opened = await automation(driver, 'openCodeWindow', { bookId: 'titled', sourcePath: projectDir, projectName: '', filePath: 'src/stack.ts' });
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    const codeTitle = async () => (await bridgeCall(driver, 'plugin:window|title', { label: 'code-titled' })).value;
    await waitFor('the code window named in English', async () => (await codeTitle()) === 'Quorvelant - Project - stack.ts');
    await openReaderWindow(driver, mainHandle, book);
    const readerHandle = await driver.getWindowHandle();
    await driver.executeScript('window.__sameDocument = true;');
    const shown = () => driver.executeScript("return document.querySelector('.reader-toolbar')?.innerText ?? ''");

    // An explanation the model refuses: its failure stays on screen through the switch.
    peer.fault({ kind: 'readerSelection', times: 1000, fault: { status: 401, message: 'key refused' } });
    await driver.executeScript(
      `const walker = document.createTreeWalker(document.querySelector('.reader-content'), NodeFilter.SHOW_TEXT);
       let node = walker.nextNode();
       while (node && !node.textContent.startsWith('Items live')) node = walker.nextNode();
       const range = document.createRange();
       range.selectNodeContents(node);
       document.getSelection().removeAllRanges();
       document.getSelection().addRange(range);`,
    );
    await waitFor('the AI button', async () => driver.executeScript("return !document.querySelector('.reader-toolbar button').disabled"));
    await driver.executeScript("document.querySelector('.reader-toolbar button').click()");
    const explainFailure = () => driver.executeScript("return document.querySelector('.ai-explain-panel [role=\"alert\"] .notice-text')?.textContent ?? ''");
    await waitFor('the explanation failure', async () => (await explainFailure()) !== '', 30000);
    const englishFailure = await explainFailure();
    assert.match(englishFailure, /refused the API key \(HTTP 401\).*key refused/);
    const english = await shown();

    await chooseInMainWindow('Deutsch');
    await driver.switchTo().window(readerHandle);
    await waitFor('the reader in German', async () => driver.executeScript("return document.documentElement.lang === 'de-DE'"));
    assert.equal(await driver.executeScript('return window.__sameDocument === true'), true, 'the reader was reloaded');
    await waitFor('the toolbar in German', async () => (await shown()) !== english);
    assert.deepEqual(await cjkTexts(driver), []);
    // The failure shown before the switch is said in German now, the service's own words kept.
    await waitFor('the explanation failure in German', async () => (await explainFailure()) !== englishFailure);
    assert.match(await explainFailure(), /API-Schlüssel abgelehnt \(HTTP 401\).*key refused/);
    await screenshot(driver, 'language-switch-reader-de');
    // The code window's title bar follows the switch too.
    await waitFor('the code window named in German', async () => (await codeTitle()) === 'Quorvelant - Projekt - stack.ts');

    // And back, through the same menu.
    await chooseInMainWindow('English');
    await switchToLabel(driver, `reader-${book.id}`);
    await waitFor('the reader in English', async () => (await shown()) === english);
    await waitFor('the explanation failure in English', async () => (await explainFailure()) === englishFailure);
    await driver.close();
    await switchToLabel(driver, 'code-titled');
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });
});
