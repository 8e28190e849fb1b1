// Writing a book in the real application against the scripted model peer
// (provider "custom"): a fixture project is opened from the recent list, its
// outline planned and edited in the form and the editor, confirmed, and the
// book written by the pipeline with a 500 on one chapter; then a second book
// is cancelled at each checkpoint, refused a second run while one runs, and
// resumed so that only its missing chapters are written.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { bookOutline, bridgeCall, constantLines, countElements, filesOf, inPage, screenshot, startScriptedSession, waitFor, waitForApp, writeProject } from './support.mjs';

const KEY = 'sk-e2e-generation-0001';
const FILES = {
  'src/main.ts': 'main',
  'src/loop.ts': 'loop',
  'src/queue.ts': 'queue',
};

const outlineReply = (title, count) => bookOutline(title, Array.from({ length: count }, (_, i) => Object.keys(FILES)[i % 3]));

/** Starts a full run in the page without waiting for it; its outcome lands in window.__qvRun. */
function startRun(driver, summary) {
  return driver.executeScript(
    `window.__qvRun = null;
     window.__QUORVELANT_AUTOMATION__.pipeline.runFullBook({ bookSummary: arguments[0] }).then(
       (value) => { window.__qvRun = { ok: true, value }; },
       (error) => { window.__qvRun = { ok: false, name: error.name, message: error.message }; });`,
    summary,
  );
}

const runOutcome = (driver) => waitFor('the run to end', () => driver.executeScript('return window.__qvRun'), 60000);

describe('book generation', () => {
  let session;
  let driver;
  let peer;
  let project;

  const css = (selector) => driver.findElement(By.css(selector));
  // A new book is planned in the generate tab of the project workbench's book tier.
  // The notice of the project map built after the scan can move the tabs while they are
  // clicked, so a click can land on another tier's tab: the book tier and its generate tab
  // are clicked, whichever is missing, until the generate tab shows.
  const openBookTier = () =>
    waitFor('the generate tab of the book tier', async () => {
      if ((await countElements(driver, '[data-book-tab="generate"][aria-selected="true"]')) > 0) return true;
      if ((await countElements(driver, '[data-book-tab="generate"]')) > 0) {
        await (await css('[data-book-tab="generate"]')).click();
      } else if ((await countElements(driver, '.workbench-tab[data-tier="book"]')) > 0) {
        await (await css('.workbench-tab[data-tier="book"]')).click();
      }
      return false;
    });
  // The tier scrolls inside the workbench: a control below its fold is brought into view first.
  const clickInView = async (selector) => {
    const element = await css(selector);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await element.click();
  };
  const book = async (title) => {
    const list = await bridgeCall(driver, 'list_books_command');
    assert.equal(list.ok, true, JSON.stringify(list));
    return list.value.find((b) => b.title === title);
  };
  const loadBook = async (bookPath) => {
    const loaded = await bridgeCall(driver, 'load_book_command', { bookPath });
    assert.equal(loaded.ok, true, JSON.stringify(loaded));
    return loaded.value;
  };

  before(async () => {
    project = writeProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-gen-');
    const scenario = { outline: outlineReply('调度循环之书', 3) };
    session = await startScriptedSession({ apiKey: KEY, scenario, projects: project });
    ({ driver, peer } = session);
  });

  after(() => session?.end());

  it('plans, edits and confirms an outline, then writes the whole book through a failed chapter call', async () => {
    await driver.wait(until.elementLocated(By.css('.recent-project-chip')), 10000);
    await (await css('.recent-project-chip')).click();
    await openBookTier();
    await driver.wait(until.elementLocated(By.css('.generation-settings-form .generation-start')), 15000);
    await screenshot(driver, 'generation-settings-form');

    await clickInView('.generation-start');
    await driver.wait(until.elementLocated(By.css('.outline-editor')), 20000);
    assert.equal(await driver.findElements(By.css('.outline-chapter-card')).then((c) => c.length), 3);
    const title = await css('.outline-chapter-card:nth-child(2) .outline-chapter-title');
    // The editor scrolls inside the workbench: the field is brought into view first.
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', title);
    await title.clear();
    await title.sendKeys('第 2 章：改过的标题');
    await screenshot(driver, 'generation-outline-editor');
    const sent = peer.requestsOf('outline')[0];
    assert.match(sent.user, /章节上限：14/);
    assert.equal(peer.sawKey(KEY, peer.log.indexOf(sent.entry)), true);

    await clickInView('.outline-confirm');
    // The banner already shows the ready notice; wait for the saved one to replace it.
    await waitFor('the saved notice', async () => {
      const banners = await driver.findElements(By.css('.success-banner'));
      return banners.length > 0 && /大纲已保存/.test(await banners[0].getText());
    }, 10000);
    assert.match(await (await css('.success-banner')).getText(), /大纲已保存：《调度循环之书》/);
    const summary = await book('调度循环之书');
    assert.equal(summary.chapterCount, 3);
    assert.equal((await loadBook(summary.bookPath)).outline.chapters[1].title, '第 2 章：改过的标题');

    // Chapter 2 meets a 500 once; the client retries it and the book completes.
    peer.fault({ kind: 'chapter', match: '章节：第 2 章', fault: { status: 500 } });
    // Chapter 3 is held until the running banner has been seen.
    peer.fault({ kind: 'chapter', match: '章节：第 3 章', fault: { hold: true } });
    await startRun(driver, summary);
    await driver.wait(until.elementLocated(By.css('.global-pipeline-banner')), 10000);
    await waitFor('progress in the banner', async () => /\d\/3/.test(await (await css('.global-pipeline-progress')).getText()), 20000);
    await screenshot(driver, 'generation-banner-running');
    peer.release();
    const outcome = await runOutcome(driver);
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    assert.equal(peer.requestsOf('chapter').filter((r) => r.user.includes('章节：第 2 章')).length, 2);

    const fullBook = readFileSync(outcome.value.fullBookPath, 'utf8');
    for (const heading of ['机制 1', '改过的标题', '机制 3']) assert.ok(fullBook.includes(heading), heading);
    const loaded = await loadBook(summary.bookPath);
    assert.equal(loaded.chapters.length, 3);
    assert.equal(loaded.state.phase, 'done');
    assert.equal(loaded.meta.status, 'completed');
    // The finished run rebuilt the project map with the model, with the book's copy.
    const map = JSON.parse(readFileSync(join(summary.bookPath, 'project-map.json'), 'utf8'));
    assert.equal(map.mapSource, 'ai');
    for (const chapter of loaded.chapters) {
      const facts = await bridgeCall(driver, 'validate_chapter_facts_command', { sourcePath: project, chapterMarkdown: chapter.content });
      assert.equal(facts.ok, true);
      assert.ok(facts.value.valid.length > 0, `chapter ${chapter.order} cites the source`);
      assert.deepEqual(facts.value.invalid, [], `chapter ${chapter.order}`);
    }
    await waitFor('the done notice', async () => /全书已生成：/.test(await (await css('.success-banner')).getText()), 10000);

    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    await driver.wait(until.elementLocated(By.xpath("//*[contains(@class,'book-card')][.//*[contains(text(),'调度循环之书')]]")), 10000);
    await screenshot(driver, 'generation-book-on-shelf');
  });

  it('shows the form and the editor in English, and a discarded draft leaves no book', async () => {
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US')");
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.recent-project-chip')), 10000);
    await (await css('.recent-project-chip')).click();
    await openBookTier();
    await driver.wait(until.elementLocated(By.css('.generation-start')), 15000);
    assert.match(await (await css('.generation-estimate-line')).getText(), /^Rough estimate for the default chapter cap of "Standard": Est\. 14 chapters/);
    await screenshot(driver, 'generation-settings-form-en');
    await clickInView('.generation-start');
    await driver.wait(until.elementLocated(By.css('.outline-editor')), 20000);
    await driver.executeScript("document.querySelector('.outline-editor').scrollIntoView()");
    await screenshot(driver, 'generation-outline-editor-en');
    const before = (await bridgeCall(driver, 'list_books_command')).value.length;
    const discard = await css('.outline-discard');
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', discard);
    await discard.click();
    await waitFor('the editor to close', async () => (await driver.findElements(By.css('.outline-editor'))).length === 0);
    assert.equal((await bridgeCall(driver, 'list_books_command')).value.length, before);
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'zh-CN')");
  });

  it('stops at each checkpoint, refuses a second run, and resumes with the missing chapters only', async () => {
    // The page stays in its language until it loads again; the next load is in Chinese.
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'zh-CN')");
    peer.setScenario({ outline: outlineReply('取消测试之书', 4) });
    const meta = { id: 'e2e-cancel-book', title: '取消测试之书', projectName: 'fixture', sourcePath: project, status: 'draft', bookLanguage: 'zh-CN' };
    const outline = { bookTitle: '取消测试之书', summary: 's', chapters: outlineReply('x', 4).chapters };
    const saved = await bridgeCall(driver, 'save_book_outline_command', { sourcePath: project, meta, outline, glossary: { terms: [] } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const summary = await book('取消测试之书');

    // During a chapter call: the run ends with the cancel error and the chapter recorded.
    peer.reset();
    peer.fault({ kind: 'chapter', match: '章节：第 1 章', fault: { hold: true } });
    await startRun(driver, summary);
    await peer.waitFor('chapter');
    const busy = await inPage(driver, 'return qv.pipeline.runFullBook({ bookSummary: args[0] });', summary);
    // Worded in the page's language, still English (the test before loaded it so): Chinese comes with the next load.
    assert.deepEqual([busy.ok, busy.value], [false, 'A book is already being written in the background. Wait for it to finish or click “Cancel” in the progress bar.']);
    await screenshot(driver, 'generation-banner-cancel');
    await (await css('.global-pipeline-actions .btn:last-child')).click();
    let outcome = await runOutcome(driver);
    peer.release();
    assert.deepEqual([outcome.ok, outcome.name, outcome.message], [false, 'AbortError', 'Pipeline cancelled']);
    let state = (await loadBook(summary.bookPath)).state;
    assert.deepEqual([state.phase, state.currentChapterId], ['cancelled', 'ch-1']);
    assert.equal((await book('取消测试之书')).status, 'cancelled');
    // The shelf and the book's workspace say it stopped, and offer to go on from that chapter
    // (in Chinese again, as the test before left it for the next load).
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.sidebar-nav .nav-item')), 10000);
    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    const card = "//*[contains(@class,'book-card')][.//*[text()='取消测试之书']]";
    await driver.wait(until.elementLocated(By.xpath(`${card}//*[contains(@class,'badge-status')][text()='已取消']`)), 10000);
    await (await driver.findElement(By.xpath(card))).click();
    const stopped = await driver.wait(until.elementLocated(By.css('[data-testid="run-stopped"]')), 10000);
    assert.match(await stopped.getText(), /已取消全书生成，已完成章节已保留。[\s\S]*从第 1 章继续生成/);
    await screenshot(driver, 'generation-cancelled-workspace');

    // During the polish of chapter 2: it is saved unpolished, and the run stops between chapters.
    peer.reset();
    peer.fault({ kind: 'polish', match: '本章标题：第 2 章', fault: { hold: true } });
    await startRun(driver, summary);
    await peer.waitFor('polish', 2);
    await inPage(driver, 'qv.pipeline.cancel(); return null;');
    outcome = await runOutcome(driver);
    peer.release();
    assert.equal(outcome.name, 'AbortError');
    let loaded = await loadBook(summary.bookPath);
    assert.deepEqual(loaded.chapters.map((c) => c.order), [1, 2]);
    assert.deepEqual([loaded.state.phase, loaded.state.currentChapterId], ['cancelled', null]);

    // Once the book is being assembled, a cancel no longer stops it; the resumed run writes chapters 3 and 4 only.
    peer.reset();
    peer.fault({ kind: 'frontmatter', fault: { hold: true } });
    await startRun(driver, summary);
    await peer.waitFor('frontmatter');
    await inPage(driver, 'qv.pipeline.cancel(); return null;');
    peer.release();
    outcome = await runOutcome(driver);
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    assert.deepEqual(
      peer.requestsOf('chapter').map((r) => /章节：第 (\d) 章/.exec(r.user)[1]),
      ['3', '4'],
    );
    loaded = await loadBook(summary.bookPath);
    assert.equal(loaded.chapters.length, 4);
    assert.equal(loaded.state.phase, 'done');
    assert.ok(existsSync(join(summary.bookPath, 'full-book.md')));
  });
});
