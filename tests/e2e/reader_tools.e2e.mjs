// The reader's tools in the real application on a book written to disk: a
// note on a quoted passage written, edited and exported to a Markdown file;
// Ctrl+K finding a symbol and opening it in the code window; the export
// dialog writing an EPUB that passes epubcheck and a PDF with one image per
// diagram, and asking the host to show the file's folder. In English, then
// the notes export and the search dialog in Japanese, and the dialogs again in
// Chinese.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { BOOK_ID, openLedgerReader, placeLedgerBook } from './ledger_book.mjs';
import { decodePng, pageHelpers, screenshot, startApp, switchToLabel, switchToNewLabel, waitFor } from './support.mjs';

/**
 * A file manager of this run: the default handler of folders, which notes each
 * folder it is asked to show in a file.
 */
function installFolderOpener() {
  const marker = join(process.env.HOME, 'opened-folders.txt');
  const script = join(process.env.HOME, 'folder-opener.sh');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${marker}'\n`);
  chmodSync(script, 0o755);
  const apps = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'qv-e2e-folders.desktop'), `[Desktop Entry]\nType=Application\nName=Folders\nExec=${script} %u\nMimeType=inode/directory;\n`);
  writeFileSync(join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\ninode/directory=qv-e2e-folders.desktop\n');
  return marker;
}

describe('reader tools on a book written to disk', () => {
  let openedFolders;
  let driver;
  let mainHandle;
  let bookPath;
  const { count, css, click, text } = pageHelpers(() => driver);
  const openReader = () => openLedgerReader(driver, mainHandle, bookPath);
  /** Switches the reader's language as a choice made in another window reaches it, without a reload. */
  const switchLanguage = async (code) => {
    await driver.executeScript(
      "localStorage.setItem('qvl_ui_language', arguments[0]); window.dispatchEvent(new StorageEvent('storage', { key: 'qvl_ui_language', newValue: arguments[0] }));",
      code,
    );
    await waitFor(`the reader in ${code}`, async () => (await driver.executeScript('return document.documentElement.lang')) === code);
  };

  /**
   * Takes the search dialog open over the reader, its side panel open too, and
   * holds that nothing of the reader shows through it: every point of the
   * dialog over the splitter is the dialog's, and no line (the splitter, the
   * chapter's scroll bar, which a scroll of the chapter just now shows if it
   * shows at all) is drawn down the dialog beside the splitter.
   */
  const searchOverReader = async (name) => {
    // The chapter's later parts are added a step at a time: wait until it is longer than its pane.
    await waitFor('the chapter longer than its pane', async () =>
      driver.executeScript("const content = document.querySelector('.reader-content'); return content.scrollHeight > content.clientHeight"),
    );
    const at = await driver.executeScript(`
      const content = document.querySelector('.reader-content');
      const splitter = document.querySelector('.reader-resize-handle').getBoundingClientRect();
      const dialog = document.querySelector('.knowledge-search');
      const box = dialog.getBoundingClientRect();
      const x = splitter.left + splitter.width / 2;
      const outside = [];
      for (let y = Math.ceil(box.top) + 1; y < box.bottom - 1; y += 4) {
        if (!dialog.contains(document.elementFromPoint(x, y))) outside.push(y);
      }
      content.scrollTop += 40;
      return {
        outside,
        overSplitter: box.left < x && x < box.right,
        scrolls: content.scrollHeight > content.clientHeight,
        from: content.getBoundingClientRect().right - 14,
        to: splitter.right + 2,
        top: box.top + 1,
        bottom: box.bottom - 1,
        width: window.innerWidth,
        bar: getComputedStyle(content).scrollbarWidth,
      };`);
    assert.ok(at.overSplitter && at.scrolls, JSON.stringify(at));
    assert.deepEqual(at.outside, [], 'points of the dialog over the splitter that are not the dialog');
    const picture = decodePng(await screenshot(driver, name));
    const scale = picture.width / at.width;
    const differs = (a, b) => a.some((value, i) => Math.abs(value - b[i]) > 12);
    // A glyph or a button's edge differs from both sides for a few pixels down; a line drawn across, for hundreds.
    for (let x = Math.round(at.from * scale); x <= Math.round(at.to * scale); x++) {
      let run = 0;
      for (let y = Math.round(at.top * scale); y <= Math.round(at.bottom * scale); y++) {
        const pixel = picture.at(x, y);
        run = differs(pixel, picture.at(x - 3, y)) && differs(pixel, picture.at(x + 3, y)) ? run + 1 : 0;
        assert.ok(run < 40, `a line drawn down the dialog at x ${x}, y ${y - run} to ${y} (the chapter's scroll bar: ${at.bar})`);
      }
    }
  };

  before(async () => {
    openedFolders = installFolderOpener();
    ({ driver, mainHandle } = await startApp({ language: 'en-US', theme: 'light' }));
    ({ bookPath } = await placeLedgerBook(driver, { index: true }));
    await openReader();
  });

  after(async () => {
    if (driver) await driver.quit();
  });


  it('writes a note on a quoted passage, edits it and exports the notes to a Markdown file', async () => {
    // Select a passage of the chapter, then take it into a note.
    await driver.executeScript(`
      const walker = document.createTreeWalker(document.querySelector('.reader-content'), NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.textContent.startsWith('Every amount')) node = walker.nextNode();
      const range = document.createRange();
      range.setStart(node, 0);
      range.setEnd(node, 'Every amount is appended'.length);
      document.getSelection().removeAllRanges();
      document.getSelection().addRange(range);`);
    await waitFor('the selection', async () => (await driver.executeScript("return document.querySelector('.reader-toolbar button:nth-child(2)').title")).includes('24'));
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the note editor', async () => (await count('.book-notes-editor textarea')) === 1);
    assert.equal(await text('.book-notes-editor-quote span'), '“Every amount is appended”');
    await css('.book-notes-editor textarea').sendKeys('Appends, never replaces.');
    await click('.book-notes-color[data-color="blue"]');
    await css('.book-notes-editor textarea').sendKeys(Key.CONTROL, Key.ENTER);
    await waitFor('the saved note', async () => (await count('.book-note-card')) === 1);
    await screenshot(driver, 'reader-tools-note-en');

    // Edited from another chapter, the note stays under its own.
    await click('.reader-toc-entry[data-section-id="l-2"]');
    await waitFor('chapter 2', async () => (await text('.reader-section-title')) === 'Balance');
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the notes tab', async () => (await count('.book-notes')) === 1);
    await driver.executeScript("[...document.querySelectorAll('.book-notes-tabs button')][1].click()");
    await waitFor('the book tab', async () => (await count('.book-note-card')) === 1);
    await driver.executeScript("[...document.querySelectorAll('.book-note-actions button')].find((b) => b.textContent.includes('Edit')).click()");
    const area = await css('.book-notes-editor textarea');
    await area.clear();
    await area.sendKeys('Appends to the list; the balance reads it later.');
    await driver.executeScript("[...document.querySelectorAll('.book-notes-editor-actions button')].find((b) => b.textContent === 'Save changes').click()");
    const edited = 'Appends to the list; the balance reads it later.';
    await waitFor('the edited note', async () => (await text('.book-note-comment')) === edited);
    const stored = await waitFor('the edited note on disk', () => {
      const notes = JSON.parse(readFileSync(join(bookPath, 'notes', 'notes.json'), 'utf8'));
      return notes.some((note) => note.comment === edited) && notes;
    });
    assert.equal(stored.length, 1);
    assert.deepEqual(
      { chapterId: stored[0].chapterId, chapterTitle: stored[0].chapterTitle, quote: stored[0].quote, color: stored[0].color },
      { chapterId: 'l-1', chapterTitle: 'Recording', quote: 'Every amount is appended', color: 'blue' },
    );

    // The export arrives as a file in the downloads folder.
    const downloads = join(process.env.HOME, 'Downloads');
    await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].find((b) => b.textContent.includes('Export')).click()");
    const file = join(downloads, 'Ledger Notes_Reading notes.md');
    await waitFor('the downloaded notes', async () => existsSync(file) && readFileSync(file, 'utf8').length > 0, 15000);
    const markdown = readFileSync(file, 'utf8');
    // An English book's notes are written in English.
    assert.ok(markdown.startsWith('# Reading notes: Ledger Notes\n'), markdown);
    assert.ok(markdown.includes('## Recording\n\n### Note #1\n\n> 📖 Quote:\n> Every amount is appended\n'), markdown);
    // The notice names the file and the folder it went to.
    await waitFor('the export banner', async () => (await text('.book-notes-banner')) === `✅ Notes exported as “Ledger Notes_Reading notes.md” in ${downloads}`);
    await screenshot(driver, 'reader-tools-notes-export-en');

    // A link left in the downloads folder under the next name (dangling, as an unpacked archive may
    // leave one) takes that name: the next export goes past it and writes nothing where it points.
    const planted = join(process.env.HOME, 'planted-by-link.md');
    symlinkSync(planted, join(downloads, 'Ledger Notes_Reading notes (2).md'));
    await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].find((b) => b.textContent.includes('Export')).click()");
    const past = join(downloads, 'Ledger Notes_Reading notes (3).md');
    await waitFor('the export past the link', async () => existsSync(past) && readFileSync(past, 'utf8').startsWith('# Reading notes: Ledger Notes\n'), 15000);
    assert.equal(existsSync(planted), false);
    assert.ok(lstatSync(join(downloads, 'Ledger Notes_Reading notes (2).md')).isSymbolicLink());
    // The notice names the file as it was saved.
    await waitFor('the numbered name in the banner', async () =>
      (await text('.book-notes-banner')) === `✅ Notes exported as “Ledger Notes_Reading notes (3).md” in ${downloads}`,
    );

    // Where the downloads folder cannot take the file (a file stands in its place), the export
    // says it failed, and why, and nothing claims it was exported.
    renameSync(downloads, `${downloads}.aside`);
    writeFileSync(downloads, '');
    try {
      await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].find((b) => b.textContent.includes('Export')).click()");
      await waitFor('the failed export', async () => ((await text('.book-notes-banner.error')) ?? '').startsWith(`❌ The notes were not saved in ${downloads}: `), 15000);
      await screenshot(driver, 'reader-tools-notes-export-failed-en');
    } finally {
      rmSync(downloads);
      renameSync(`${downloads}.aside`, downloads);
    }

    // A note past its size (a whole document pasted in) is refused with the reason, and kept in the editor.
    await click('.book-notes-actions button');
    await waitFor('the note editor', async () => (await count('.book-notes-editor textarea')) === 1);
    await driver.executeScript(`
      const area = document.querySelector('.book-notes-editor textarea');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'pasted '.repeat(200000));
      area.dispatchEvent(new Event('input', { bubbles: true }));`);
    await css('.book-notes-editor textarea').sendKeys(Key.CONTROL, Key.ENTER);
    await waitFor('the refusal', async () => (await text('.book-notes-banner.error'))?.startsWith('The note is too large ('));
    assert.match(await text('.book-notes-banner.error'), /^The note is too large \(\d+(\.\d)? KB; at most 1024 KB per note\)$/);
    assert.equal(await count('.book-notes-editor textarea'), 1);
    assert.equal(JSON.parse(readFileSync(join(bookPath, 'notes', 'notes.json'), 'utf8')).length, 1);
    await screenshot(driver, 'reader-tools-note-too-large-en');
    await driver.executeScript("[...document.querySelectorAll('.book-notes-editor-actions button')].find((b) => b.textContent === 'Cancel').click()");
  });

  it('finds a symbol with Ctrl+K over the reader and its side panel, and opens it in the code window', async () => {
    await click('.reader-toc-entry[data-section-id="l-1"]');
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the side panel', async () => (await count('.reader-resize-handle')) === 1);
    await css('.reader-section-title').click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor('the search dialog', async () => (await count('.knowledge-search input')) === 1);
    await css('.knowledge-search input').sendKeys('balance');
    await waitFor('the symbol hit', async () =>
      driver.executeScript(
        "return [...document.querySelectorAll('.knowledge-search-row')].some((row) => row.textContent.includes('📌') && row.textContent.includes('balance'))",
      ),
    15000);
    // Excerpts read as text: no citation marker, and no hole where one stood.
    const rows = await driver.executeScript("return [...document.querySelectorAll('.knowledge-search-row')].map((row) => row.textContent)");
    assert.ok(rows.some((row) => row.includes('The balance folds the entries into one sum.')), JSON.stringify(rows));
    assert.ok(rows.every((row) => !row.includes('[FACT') && !/\s[.,]/.test(row)), JSON.stringify(rows));
    await searchOverReader('reader-tools-search-en');
    // The first symbol hit is chosen with the arrows and opened with Enter.
    const symbolIndex = await driver.executeScript(
      "return [...document.querySelectorAll('.knowledge-search-row')].findIndex((row) => row.textContent.includes('📌'))",
    );
    for (let i = 0; i < symbolIndex; i++) await css('.knowledge-search input').sendKeys(Key.ARROW_DOWN);
    await css('.knowledge-search input').sendKeys(Key.ENTER);
    await waitFor('the dialog closed', async () => (await count('.knowledge-search')) === 0);
    await switchToNewLabel(driver, `code-${BOOK_ID}`);
    const url = await driver.getCurrentUrl();
    assert.ok(url.includes('filePath=src%2Fledger.ts') || url.includes('filePath=src/ledger.ts'), url);
    await driver.close();
    await switchToLabel(driver, `reader-${BOOK_ID}`);
  });

  it('exports the book to EPUB and PDF from the dialog, and asks the host to show the folder', async () => {
    const exportFrom = async (label, format) => {
      await driver.executeScript(
        "[...document.querySelectorAll('.reader-toolbar button')].find((b) => b.textContent.trim() === arguments[0]).click()",
        label,
      );
      await waitFor('the export dialog', async () => (await count('.book-export-modal')) === 1);
      await waitFor('the default folder', async () => ((await text('.book-export-dir code')) ?? '').includes('/'));
      await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
      await waitFor(`the ${format} export`, async () => (await count('.book-export-success')) === 1, 120000);
      return driver.executeScript("return document.querySelector('.book-export-success code').textContent");
    };

    const epub = await exportFrom('EPUB', 'epub');
    assert.match(epub, /\.epub$/);
    const check = spawnSync('java', ['-jar', '/usr/bin/epubcheck', '-q', epub], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    const entries = execFileSync('unzip', ['-Z1', epub], { encoding: 'utf8' }).split('\n').filter((name) => /\.png$/.test(name));
    assert.equal(entries.length, 2, entries.join(' '));
    await screenshot(driver, 'reader-tools-export-epub-en');

    // "Open folder" asks the host, which hands the file's folder to the file manager.
    await driver.executeScript("document.querySelectorAll('.book-export-open button')[1].click()");
    // The opener writes its line in one piece: a line ending shows it is whole.
    await waitFor('the folder shown', async () => existsSync(openedFolders) && readFileSync(openedFolders, 'utf8').endsWith('\n'));
    const folder = readFileSync(openedFolders, 'utf8').trim();
    assert.equal(decodeURIComponent(folder.replace(/^file:\/\//, '')), epub.slice(0, epub.lastIndexOf('/')));
    await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
    await waitFor('the dialog closed', async () => (await count('.book-export-modal')) === 0);

    const pdf = await exportFrom('PDF', 'pdf');
    assert.match(pdf, /\.pdf$/);
    const images = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .filter(Boolean)
      .map((line) => line.trim().split(/\s+/))
      // The diagrams are drawn at least 640 by 360 pixels.
      .filter((cols) => Number(cols[3]) >= 640 && Number(cols[4]) >= 360);
    assert.equal(images.length, 2, images.map((cols) => cols.join(' ')).join('\n'));
    // The cover and the first diagram's page as a reader sees them.
    const artifacts = process.env.QV_E2E_ARTIFACTS ?? 'artifacts';
    execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', pdf, join(artifacts, 'reader-tools-pdf-cover-en')]);
    execFileSync('pdftoppm', ['-png', '-r', '80', '-f', images[0][0], '-l', images[0][0], pdf, join(artifacts, 'reader-tools-pdf-diagram-en')]);
    await driver.executeScript("document.querySelector('.book-export-footer .btn-primary').click()");
  });

  it('exports the notes with its banner and shows the search dialog over the reader in Japanese', async () => {
    await switchLanguage('ja-JP');
    await click('.reader-toc-entry[data-section-id="l-1"]');
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the note', async () => (await count('.book-note-card')) === 1);
    await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].find((b) => b.textContent.includes('エクスポート')).click()");
    // The banner names the file and the folder it went to, for its 3 s.
    const downloads = join(process.env.HOME, 'Downloads');
    await waitFor('the export banner', async () => (await text('.book-notes-banner')) === `✅ メモを「Ledger Notes_読書メモ.md」として ${downloads} にエクスポートしました`);
    await screenshot(driver, 'reader-tools-notes-export-ja');
    const file = join(process.env.HOME, 'Downloads', 'Ledger Notes_読書メモ.md');
    await waitFor('the downloaded notes', async () => existsSync(file) && readFileSync(file, 'utf8').startsWith('# Reading notes: Ledger Notes\n'), 15000);

    await css('.reader-section-title').click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor('the search dialog', async () => (await count('.knowledge-search input')) === 1);
    await css('.knowledge-search input').sendKeys('Ledger');
    await waitFor('hits', async () => (await count('.knowledge-search-row')) > 0, 15000);
    await searchOverReader('reader-tools-search-ja');
    await css('.knowledge-search input').sendKeys(Key.ESCAPE);
    await waitFor('the dialog closed', async () => (await count('.knowledge-search')) === 0);
  });

  it('shows the dialogs in Chinese', async () => {
    await switchLanguage('zh-CN');
    await click('.reader-toc-entry[data-section-id="l-1"]');
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the notes', async () => (await count('.book-note-card')) + (await count('.book-notes-hint')) > 0);
    await driver.executeScript("[...document.querySelectorAll('.book-notes-tabs button')][1].click()");
    await waitFor('the note', async () => (await count('.book-note-card')) === 1);
    assert.equal(await text('.book-notes-tabs button'), '本章笔记 (1)');
    await screenshot(driver, 'reader-tools-notes-zh');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor('the search dialog', async () => (await count('.knowledge-search input')) === 1);
    await css('.knowledge-search input').sendKeys('Ledger');
    await waitFor('hits', async () => (await count('.knowledge-search-row')) > 0, 15000);
    await screenshot(driver, 'reader-tools-search-zh');
    await css('.knowledge-search input').sendKeys(Key.ESCAPE);
    await waitFor('the dialog closed', async () => (await count('.knowledge-search')) === 0);

    await driver.executeScript("[...document.querySelectorAll('.reader-toolbar button')].find((b) => b.textContent.trim() === 'PDF').click()");
    await waitFor('the export dialog', async () => (await count('.book-export-modal')) === 1);
    assert.equal(await text('.book-export-header h2'), '导出 排版 PDF 文档');
    await screenshot(driver, 'reader-tools-export-zh');
    await driver.executeScript("document.querySelector('.book-export-footer .btn-secondary').click()");

    // The credibility check under the chapter compares its citations with the project.
    await driver.executeScript("[...document.querySelectorAll('.chapter-credibility-run')][0].click()");
    await waitFor('the spot check', async () => (await count('.audit-result-item.status-verified')) === 2, 15000);
    assert.equal(await text('.score-tag'), '100% 引用行号核验通过 (2/2)');
    await driver.executeScript("document.querySelector('.chapter-credibility-drawer').scrollIntoView()");
    await screenshot(driver, 'reader-tools-credibility-zh');

    // The walkthrough has a cue per citing paragraph, with the cited code in its spotlight.
    await click('.reader-toolbar button:nth-child(6)');
    await waitFor('the walkthrough', async () => (await count('.walkthrough-timeline button')) === 3);
    await driver.executeScript("[...document.querySelectorAll('.walkthrough-controls button')].find((b) => b.textContent.includes('下一幕')).click()");
    await waitFor('the spotlight', async () => ((await text('.walkthrough-code')) ?? '').includes('export class Ledger'), 15000);
    await screenshot(driver, 'reader-tools-walkthrough-zh');
    await click('.walkthrough-close');
    await waitFor('the walkthrough closed', async () => (await count('.walkthrough-modal')) === 0);
  });
});
