// The code window in the real application against the scripted model peer: a
// fixture project with a book on disk; a file picked in the tree, a symbol
// explained in four layers (saved in the book's explanation store), the
// book's chapter that cites the file, a selection explained, and the window opened again answering the
// same symbol from its cache without a model call; then the book workspace's
// own code tab opened from its search, and popped out into the code window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import { bridgeCall, pageHelpers, screenshot, startSession, switchToLabel, switchToNewLabel, useScriptedModel, waitFor, waitForApp, writeProject } from './support.mjs';

const KEY = 'sk-e2e-code-workspace-0001';
const BOOK_ID = 'e2e-code-book';
const CODE_WINDOW = 'code-e2e-view';
const PROJECT = {
  'src/main.ts': "import { Queue } from './queue/queue';\n\nexport function main() {\n  const q = new Queue();\n  q.push(1);\n  return q.size();\n}\n",
  'src/queue/queue.ts': [
    'export class Queue {',
    '  private items: number[] = [];',
    '',
    '  push(item: number) {',
    '    this.items.push(item);',
    '  }',
    '',
    '  size() {',
    '    return this.items.length;',
    '  }',
    '}',
    '',
  ].join('\n'),
  'README.md': '# Queue fixture\n',
  // First in the tree: not where the window opens.
  '.github/ISSUE_TEMPLATE/bug_report.md': '# Bug\n',
};

describe('code window', () => {
  let driver;
  let peer;
  let project;
  let bookPath;
  let configBefore;
  let pageQuery;
  let mainHandle;

  const { css, text, clickInView: click } = pageHelpers(() => driver);
  // The code window as the application opens it: a window of its own at the
  // code view's address (a window never moves to another page).
  const openWindow = async (language) => {
    await closeCodeWindow();
    await driver.executeScript(`localStorage.setItem('qvl_ui_language', '${language}')`);
    const created = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: CODE_WINDOW,
      options: { url: `index.html${pageQuery}`, width: 1280, height: 800 },
    });
    assert.equal(created.ok, true, JSON.stringify(created.value));
    await switchToNewLabel(driver, CODE_WINDOW);
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.code-tree-file')), 15000);
  };
  const closeCodeWindow = async () => {
    await driver.switchTo().window(mainHandle);
    const labels = (await bridgeCall(driver, 'plugin:window|get_all_windows')).value;
    if (!labels.includes(CODE_WINDOW)) return;
    await switchToLabel(driver, CODE_WINDOW);
    await driver.close();
    await driver.switchTo().window(mainHandle);
    await waitFor('the code window gone', async () =>
      !(await bridgeCall(driver, 'plugin:window|get_all_windows')).value.includes(CODE_WINDOW),
    );
  };
  const openQueue = async (shot) => {
    await click('.code-tree-dir[data-path="src/queue"]');
    await click('.code-tree-file[data-path="src/queue/queue.ts"]');
    await driver.wait(until.elementLocated(By.css('.source-line[data-line="11"]')), 15000);
    await driver.wait(until.elementLocated(By.css('.code-tree-file.active[data-path="src/queue/queue.ts"]')));
    await screenshot(driver, shot);
    await click('.code-tree-tabs button:nth-child(2)');
  };

  before(async () => {
    project = writeProject(PROJECT, 'qv-code-');
    peer = await startScriptedPeer();
    driver = await startSession();
    mainHandle = await driver.getWindowHandle();
    await waitForApp(driver);
    configBefore = await useScriptedModel(driver, peer, KEY);
    await driver.executeScript("localStorage.setItem('qvl_onboarding_completed_v1', 'true')");
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    bookPath = join(info.booksDir, 'e2e-code', BOOK_ID);
    mkdirSync(bookPath, { recursive: true });
    const chapter = { id: 'c1', order: 1, title: 'Queue internals', summary: '', keyFiles: ['src/queue/queue.ts'], dependsOn: [] };
    writeFileSync(join(bookPath, 'outline.json'), JSON.stringify({ bookTitle: 'Queue book', summary: '', chapters: [chapter] }));
    mkdirSync(join(bookPath, 'chapters'));
    writeFileSync(join(bookPath, 'chapters', '01-queue.md'), '# Queue internals\n\nPush appends an item. [FACT:src/queue/queue.ts:4-6]\n');
    writeFileSync(join(bookPath, 'glossary.json'), JSON.stringify({ terms: [] }));
    writeFileSync(
      join(bookPath, 'meta.json'),
      JSON.stringify({ id: BOOK_ID, title: 'Queue book', projectName: 'queue-fixture', sourcePath: project, status: 'completed', version: 1, updatedAt: '2026-12-14T10:00:00Z' }),
    );
    pageQuery = `?${new URLSearchParams({ view: 'code', bookId: BOOK_ID, sourcePath: project, bookPath, projectName: 'queue-fixture' })}`;
  });

  after(async () => {
    if (driver && configBefore) await bridgeCall(driver, 'set_llm_config', { config: configBefore });
    if (driver) await driver.quit();
    if (peer) await peer.close();
    if (project) rmSync(project, { recursive: true, force: true });
    if (bookPath) rmSync(bookPath, { recursive: true, force: true });
  });

  it('explains a symbol in four layers and stores it in the book', async () => {
    await openWindow('en-US');
    // Asked for no file, the window opens on the project's entry file.
    await driver.wait(until.elementLocated(By.css('.code-tree-file.active[data-path="src/main.ts"]')), 15000);
    assert.equal(await text('.code-window-shell h1'), 'queue-fixture');
    await openQueue('code-workspace-tree-en');
    assert.equal(await driver.getTitle(), 'Quorvelant - queue-fixture - queue.ts');
    await click('.code-symbol-explain');
    await driver.wait(until.elementLocated(By.css('.four-layer-card')), 30000);
    assert.equal(peer.requestsOf('fourLayer').length, 1);
    // Four layer cards and the card of line notes.
    assert.equal((await driver.findElements(By.css('.four-layer-card'))).length, 5);
    assert.ok((await driver.findElements(By.css('.code-line-explain-item'))).length > 0);
    await waitFor('the stored explanation', async () => {
      const stored = await bridgeCall(driver, 'load_four_layer_explains_command', { bookPath });
      return stored.ok && stored.value.length === 1 && stored.value[0].symbolName === 'Queue';
    });
    await screenshot(driver, 'code-workspace-four-layer-en');
  });

  it('lists the chapters of the book that cite the file', async () => {
    await click('.code-drawer-tabs button:nth-child(3)');
    await driver.wait(until.elementLocated(By.css('.book-references-panel')), 15000);
    assert.ok((await text('.book-references-panel')).includes('Queue internals'));
    await screenshot(driver, 'code-workspace-references-en');
  });

  it('explains a selection', async () => {
    await driver.executeScript(`
      const line = (n) => document.querySelector('.source-line[data-line="' + n + '"] .line-code');
      const range = document.createRange();
      range.setStartBefore(line(4).firstChild ?? line(4));
      range.setEndAfter(line(6).lastChild ?? line(6));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      document.querySelector('.source-viewer-scroll').dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));`);
    await waitFor('the AI button', async () => (await css('.source-viewer-ai-btn')).isEnabled());
    // The model holds its answer: the panel says it waits and offers Stop, which cancels the request.
    peer.fault({ kind: 'codeSelection', fault: { hold: true } });
    await click('.source-viewer-ai-btn');
    await peer.waitFor('codeSelection');
    await waitFor('the wait for the model', async () => /^Waiting for the model: \d+ sStop$/.test((await text('.ai-explain-panel-compact .ai-explain-wait')) ?? ''));
    await screenshot(driver, 'code-workspace-selection-wait-en');
    await click('.ai-explain-panel-compact .ai-explain-wait button');
    await waitFor('the explanation stopped', async () => ((await text('.ai-explain-panel-compact')) ?? '').startsWith('Explanation stopped.'));
    await waitFor('the request cancelled', async () => peer.requestsOf('codeSelection')[0].aborted === true, 30000);
    peer.release();
    await click('.ai-explain-panel-compact button');
    await driver.wait(until.elementLocated(By.css('.ai-explain-panel-compact .ai-explain-section')), 30000);
    assert.equal(peer.requestsOf('codeSelection').length, 2);
    const sent = peer.requestsOf('codeSelection')[1].user;
    assert.ok(sent.includes('this.items.push(item);'), sent);
    await screenshot(driver, 'code-workspace-selection-en');
  });

  it('opened again, answers the same symbol from the cache without a model call', async () => {
    await openWindow('zh-CN');
    await openQueue('code-workspace-tree-zh');
    await click('.code-symbol-explain');
    await driver.wait(until.elementLocated(By.css('.four-layer-card')), 15000);
    assert.equal(peer.requestsOf('fourLayer').length, 1);
    await screenshot(driver, 'code-workspace-four-layer-zh');
    await click('.theme-toggle-row .theme-toggle:nth-child(2)');
    await waitFor('the light theme', async () =>
      (await driver.executeScript('return document.documentElement.getAttribute("data-theme")')) === 'light',
    );
    await screenshot(driver, 'code-workspace-four-layer-zh-light');
  });

  it("opens a search hit in the book workspace's own code tab and pops it out into the code window", async () => {
    const index = await bridgeCall(driver, 'rebuild_knowledge_index_command', { bookPath, sourcePath: project });
    assert.equal(index.ok, true, JSON.stringify(index.value));
    await closeCodeWindow();
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US')");
    await driver.navigate().refresh();
    await waitForApp(driver);
    const openBook = "const card = [...document.querySelectorAll('.book-card')].find((c) => c.querySelector('.book-card-title')?.textContent === 'Queue book'); card?.querySelector('.book-read-btn').click(); return !!card;";
    await waitFor('the book on the shelf', async () => driver.executeScript(openBook), 15000);
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), 15000);

    await driver.executeScript("[...document.querySelectorAll('.workspace-tabs button')].find((b) => b.textContent.includes('Search')).click()");
    const input = await driver.wait(until.elementLocated(By.css('.knowledge-search input')), 10000);
    await input.sendKeys('Queue');
    await waitFor('a symbol hit with a code action', async () =>
      driver.executeScript("return [...document.querySelectorAll('.knowledge-search button')].some((b) => b.textContent.includes('Jump to Code'))"),
    15000).catch(async (error) => {
      const direct = await bridgeCall(driver, 'search_unified_knowledge_command', { bookPath, query: 'Queue', category: null });
      const value = await driver.executeScript("return document.querySelector('.knowledge-search input').value + ' @ ' + document.querySelector('.workspace-path')?.textContent + ' vs ' + arguments[0]", bookPath);
      throw new Error(`${error.message}: ${value} ${JSON.stringify(direct).slice(0, 600)}`);
    });
    await driver.executeScript("[...document.querySelectorAll('.knowledge-search button')].find((b) => b.textContent.includes('Jump to Code')).click()");
    await driver.wait(until.elementLocated(By.css('.book-workspace-code .source-line[data-line="11"]')), 15000);
    assert.equal(await text('.book-workspace-code .code-workspace-file'), 'src/queue/queue.ts');
    assert.ok((await driver.findElements(By.css('.book-workspace-code .source-line.highlighted'))).length > 0);
    await screenshot(driver, 'code-workspace-embedded-en');

    const main = mainHandle;
    await driver.executeScript("[...document.querySelectorAll('.book-workspace-code .code-workspace-toolbar button')].find((b) => b.textContent.includes('Pop out')).click()");
    await switchToNewLabel(driver, `code-${BOOK_ID}`);
    await driver.wait(until.elementLocated(By.css('.source-line[data-line="11"]')), 15000);
    const url = decodeURIComponent(await driver.getCurrentUrl());
    assert.ok(url.includes('filePath=src/queue/queue.ts'), url);
    await driver.close();
    await driver.switchTo().window(main);

    await driver.executeScript("[...document.querySelectorAll('.book-workspace-code .code-workspace-toolbar button')].find((b) => b.textContent.includes('Back')).click()");
    await waitFor('the workspace without its code tab', async () => (await driver.findElements(By.css('.book-workspace-code'))).length === 0);
  });
});
