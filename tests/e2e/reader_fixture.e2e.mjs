// The book reader in the real application on a book written to disk: its
// chapters read through the host with highlighted code, a diagram and a
// citation opened in the side panel, the host's book search and the reading
// state kept on disk; in English and light, then in Chinese and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { bridgeCall, openReaderWindow, pageHelpers, readerSteps, reloadWith, sparePageWhere, startApp, waitFor } from './support.mjs';

/** A small project and a two-chapter book about it, written where the application keeps books. */
function writeFixtureBook(booksDir, projectDir) {
  mkdirSync(join(projectDir, 'src'), { recursive: true });
  writeFileSync(
    join(projectDir, 'src', 'queue.ts'),
    [
      'export class Queue<T> {',
      '  private items: T[] = [];',
      '',
      '  push(item: T): void {',
      '    this.items.push(item);',
      '  }',
      '',
      '  shift(): T | undefined {',
      '    return this.items.shift();',
      '  }',
      '}',
      '',
    ].join('\n'),
  );
  const book = join(booksDir, 'fixture-group', 'fixture-book');
  mkdirSync(join(book, 'chapters'), { recursive: true });
  writeFileSync(
    join(book, 'meta.json'),
    JSON.stringify({
      id: 'fixture-book',
      title: 'Queue Internals',
      projectName: 'queue-demo',
      sourcePath: projectDir,
      status: 'completed',
      bookLanguage: 'en-US',
      techStack: ['TypeScript'],
    }),
  );
  writeFileSync(
    join(book, 'outline.json'),
    JSON.stringify({
      bookTitle: 'Queue Internals',
      summary: 'How the queue keeps its items.',
      chapters: [
        { id: 'q-1', order: 1, title: 'The queue', summary: 'Storage.', keyFiles: ['src/queue.ts'] },
        { id: 'q-2', order: 2, title: 'Taking items out', summary: 'Shift.', keyFiles: ['src/queue.ts'] },
      ],
    }),
  );
  writeFileSync(join(book, 'glossary.json'), JSON.stringify({ terms: [] }));
  writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: 'fixture-book', phase: 'done' }));
  writeFileSync(
    join(book, 'chapters', '01-the-queue.md'),
    [
      '# The queue',
      '',
      'Items live in a private array [FACT:src/queue.ts:1-2], and `push` appends to it [FACT:src/queue.ts:4-6].',
      '',
      '```ts',
      '// [FACT:src/queue.ts:4-6]',
      'push(item: T): void {',
      '  this.items.push(item);',
      '}',
      '```',
      '',
      '```mermaid',
      'graph LR',
      'A[push (append)] --> B[items]',
      '```',
    ].join('\n'),
  );
  writeFileSync(
    join(book, 'chapters', '02-taking-items-out.md'),
    ['# Taking items out', '', '[INFERENCE] `shift` hands out the oldest item first: a plain FIFO.', ''].join('\n'),
  );
  return book;
}

describe('book reader on a book written to disk', () => {
  let driver;
  let mainHandle;

  const { count } = pageHelpers(() => driver);
  const { active, chooseSection, closeReader, shot } = readerSteps(
    () => driver,
    () => mainHandle,
  );

  const openReader = (book, label) => openReaderWindow(driver, mainHandle, book, label);

  before(async () => {
    ({ driver, mainHandle } = await startApp({ language: 'en-US', theme: 'light' }));
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('reads a book written to disk the same way, in English and in the light theme', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const projectDir = join(info.currentDataDir, '..', 'queue-demo');
    const bookPath = writeFixtureBook(info.booksDir, projectDir);

    const book = { id: 'fixture-book', bookPath, title: 'Queue Internals' };
    await openReader(book);
    await chooseSection('q-1');
    await waitFor('the diagram', async () => (await count('.mermaid-wrapper svg')) > 0, 20000);
    await waitFor('highlighted code', async () => (await count('.shiki-highlighted span[style*="color"]')) > 0, 20000);
    // The citation on the code block's first line stands above the block; the code keeps only code.
    const code = await driver.executeScript("return document.querySelector('.shiki-highlighted').textContent");
    assert.equal(code, 'push(item: T): void {\n  this.items.push(item);\n}');
    assert.equal(await count('.reader-content button.fact-link'), 3);

    await driver.executeScript("document.querySelector('.reader-content button.fact-link').click()");
    await waitFor('the cited lines', async () => (await count('.reader-side-panel .source-line.highlighted')) === 2);
    const cited = await driver.executeScript(
      "return Array.from(document.querySelectorAll('.reader-side-panel .source-line.highlighted .line-code')).map((c) => c.textContent)",
    );
    assert.deepEqual(cited, ['export class Queue<T> {', '  private items: T[] = [];']);
    await shot('reader-fixture-en-light');

    // The host searches the chapter files.
    await driver.executeScript(`document.querySelector('.reader-toolbar button[aria-label="Search the book"]').click()`);
    await driver.findElement(By.css('.reader-search input')).sendKeys('FIFO', Key.ENTER);
    await waitFor('the host search results', async () => (await count('.reader-search-results li')) === 1);
    await driver.findElement(By.css('.reader-search-results li button')).click();
    await waitFor('chapter 2', async () => (await active()) === 'q-2');
    await waitFor('the inference mark', async () => (await count('.reader-content .inference-mark-interactive')) > 0);
    assert.equal(await count('.reader-content .inference-mark-interactive'), 1);

    // The choice is kept on disk for the next opening (once it is saved).
    const state = await waitFor('the reading state saved', async () => {
      const loaded = await bridgeCall(driver, 'load_reading_state_command', { bookPath });
      assert.equal(loaded.ok, true, JSON.stringify(loaded.value));
      return loaded.value?.currentSectionId === 'q-2' && loaded;
    });
    assert.deepEqual(state.value.readSectionIds, ['q-1', 'q-2']);
    await closeReader();
  });

  it('shows the same book in Chinese in the dark theme', async () => {
    await reloadWith(driver, { language: 'zh-CN', theme: 'dark' });
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    await openReader({ id: 'fixture-book', bookPath: join(info.booksDir, 'fixture-group', 'fixture-book'), title: 'Queue Internals' });
    // Opened again at the section chosen last.
    await waitFor('chapter 2', async () => (await active()) === 'q-2');
    await chooseSection('q-1');
    await waitFor('the diagram', async () => (await count('.mermaid-wrapper svg')) > 0, 20000);
    await shot('reader-fixture-zh-dark');
    await closeReader();
  });

  it('draws the book the main window went to in the page made for the next reader, and its reader shows that page with the book as it is on disk then', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const bookPath = join(info.booksDir, 'fixture-group', 'fixture-book');
    await driver.switchTo().window(mainHandle);
    assert.equal((await bridgeCall(driver, 'load_book_command', { bookPath })).ok, true);
    // The hidden page draws the book's chapter while no window is its own.
    const drawnHidden = await waitFor('the book drawn in the hidden page', () =>
      sparePageWhere(driver, "document.querySelector('.reader-content .markdown-render') !== null"),
    );
    // The chapter changes on disk before the reader is opened.
    writeFileSync(join(bookPath, 'chapters', '01-the-queue.md'), '# The queue\n\nRewritten after the page was drawn.\n');
    await openReaderWindow(driver, mainHandle, { id: 'fixture-book', bookPath, title: 'Queue Internals' });
    assert.equal(await driver.getWindowHandle(), drawnHidden);
    await chooseSection('q-1');
    await waitFor('the chapter as it is on disk', async () =>
      (await driver.executeScript("return document.querySelector('.reader-content')?.textContent ?? ''")).includes('Rewritten after the page was drawn.'),
    );
    await shot('reader-fixture-drawn-ahead-zh-dark');
    await closeReader();
  });

  it('draws no book ahead while its reader is open, and draws it once that reader has closed', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const book = { id: 'fixture-book', bookPath: join(info.booksDir, 'fixture-group', 'fixture-book'), title: 'Queue Internals' };
    await driver.switchTo().window(mainHandle);
    assert.equal((await bridgeCall(driver, 'load_book_command', { bookPath: book.bookPath })).ok, true);
    await openReader(book);
    const reader = await driver.getWindowHandle();
    // The page made for the next reader once this one has drawn its book.
    await waitFor('the page made for the next reader', () => sparePageWhere(driver, "document.readyState === 'complete'"));
    // The book the main window went to is due to be drawn in it (at once, or
    // 1.5 s after the main window asked): its reader is open, so it is not.
    const drawn = "document.querySelector('.reader-content') !== null";
    const lookUntil = Date.now() + 4000;
    while (Date.now() < lookUntil) {
      assert.equal(await sparePageWhere(driver, drawn), null, 'a book whose reader is open was drawn ahead');
    }
    await driver.switchTo().window(reader);
    await closeReader();
    await waitFor('the book drawn in the hidden page once its reader has closed', () =>
      sparePageWhere(driver, "document.querySelector('.reader-content .markdown-render') !== null"),
    );
    await driver.switchTo().window(mainHandle);
  });

});
