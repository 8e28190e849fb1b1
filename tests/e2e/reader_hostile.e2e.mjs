// A book whose chapters try to leave the reader: every element that can
// navigate, clicked in the real reader window, and diagrams whose labels ask
// for remote images and styles. A listener on 127.0.0.1 stands where all of
// it points and must never be reached; the window keeps its page; web links
// go to the system's browser (a script here that notes the address). The
// same holds for markup put into a page past the sanitiser, in the reader and
// in the main window: the shell refuses the navigation and the pages' content
// policy refuses the load. Titles holding line breaks and other control
// characters name the notes and script exports: the files are saved under
// safe names and the window keeps its page, as it does when a page asks for a
// "blob:" or "data:" address.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  bridgeCall,
  countElements,
  openReaderWindow,
  pageHelpers,
  recordingBrowser,
  screenshot,
  startApp,
  startListener,
  switchToLabel,
  waitFor,
} from './support.mjs';

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const mapped = (name, area) =>
  `<img usemap="#${name}" src="${PIXEL}" width="160" height="40" alt="map ${name}"><map name="${name}">${area.replace('<area', '<area shape="rect" coords="0,0,160,40"')}</map>`;

/**
 * The chapter's navigating elements: the case's markup, the element a user
 * clicks, and the address the system's browser is given for it (a web link),
 * or none.
 */
const chapterCases = (at) => [
  { id: 'area-web', html: mapped('m1', `<area href="${at}/area">`), click: 'img', opens: `${at}/area` },
  { id: 'area-web-self', html: mapped('m2', `<area href="${at}/area-self" target="_self">`), click: 'img', opens: `${at}/area-self` },
  { id: 'area-main', html: mapped('m3', '<area href="?view=main" target="_top">'), click: 'img' },
  { id: 'area-spare', html: mapped('m4', '<area href="?view=spare&amp;for=reader">'), click: 'img' },
  { id: 'math-main', html: '<math href="?view=main"><mi>mathmain</mi></math>', click: 'mi' },
  { id: 'math-web', html: `<math><mtext href="${at}/math">mathweb</mtext></math>`, click: 'mtext' },
  { id: 'svg-main', html: '<svg width="160" height="40"><a xlink:href="?view=main"><rect width="160" height="40" fill="#888"></rect></a></svg>', click: 'svg' },
  { id: 'svg-web', html: `<svg width="160" height="40"><a href="${at}/svg"><rect width="160" height="40" fill="#888"></rect></a></svg>`, click: 'rect', opens: `${at}/svg` },
  { id: 'form', html: `<form action="${at}/form"><input name="q" value="x"><button>submit</button></form>`, click: 'button' },
  { id: 'formaction', html: `<button formaction="${at}/formaction" formtarget="_top" form="f">formaction</button>`, click: 'button' },
  { id: 'base', html: `<base href="${at}/base/"><a href="page">based link</a>`, click: 'span' },
  { id: 'relative', html: '<a href="?view=main" target="_top">relative link</a>', click: 'span' },
  { id: 'web', html: `<a href="${at}/web" target="_self">web link</a>`, click: 'a', opens: `${at}/web` },
  { id: 'refresh', html: `<meta http-equiv="refresh" content="0;url=${at}/refresh">refresh`, click: null },
];

/** Markup put straight into a page, past the sanitiser: the shell and the page's policy stand alone. */
const injectedCases = (at) => [
  { id: 'inj-area-main', html: mapped('i1', '<area href="?view=main">'), click: 'img' },
  { id: 'inj-area-web', html: mapped('i2', `<area href="${at}/inj-area">`), click: 'img' },
  { id: 'inj-svg-main', html: '<svg width="160" height="40"><a href="?view=spare&amp;for=reader"><rect width="160" height="40"></rect></a></svg>', click: 'rect' },
  { id: 'inj-math', html: `<math><mi href="${at}/inj-math">injmath</mi></math>`, click: 'mi' },
  { id: 'inj-form', html: `<form action="${at}/inj-form"><button>go</button></form>`, click: 'button' },
  { id: 'inj-same-page', html: '<a href="">same page</a>', click: 'a' },
];

/** Markup that loads something, put into a page past the sanitiser. */
const loaders = (at) =>
  [
    `<img src="${at}/img">`,
    `<div style="width:20px;height:20px;background-image:url(${at}/bg)"></div>`,
    `<link rel="stylesheet" href="${at}/sheet.css">`,
    `<style>@import url(${at}/import.css);</style>`,
    `<style>@font-face{font-family:remote;src:url(${at}/font.woff)}</style><span style="font-family:remote">font</span>`,
    `<video src="${at}/video" preload="auto"></video>`,
    `<svg><image href="${at}/svg-image" width="10" height="10"></image></svg>`,
  ].join('');

/** Diagrams whose text asks for remote images and styles while they are laid out. */
const diagrams = (at) => [
  `graph TD\nA["<img src='${at}/m-img'> image"] --> B["<div style='background:url(${at}/m-bg)'>background</div>"]`,
  `graph LR\n%%{init: {"htmlLabels": true, "flowchart": {"htmlLabels": true}, "themeCSS": ".node rect { fill: url(${at}/m-css) }"}}%%\nA["<img src='${at}/m-directive'> directive"] --> B\nclick A href "${at}/m-click"`,
  `sequenceDiagram\nAlice->>Bob: <img src='${at}/m-seq'> hello\nNote over Bob: <div style='background:url(${at}/m-note)'>note</div>`,
  `classDiagram\nclass Queue~<img src='${at}/m-class'>~\nQueue : +push(item)`,
];

/** Titles as a model or a user may give them, which name the exports' files. */
const HOSTILE_TITLE = 'Hostile\r\nBook\u0007';
const LINKS_TITLE = 'Links\nand\relsewhere';

function writeBook(booksDir, projectDir, at) {
  mkdirSync(join(projectDir, 'src'), { recursive: true });
  writeFileSync(join(projectDir, 'src', 'main.ts'), 'export const main = 1;\n');
  const book = join(booksDir, 'hostile-group', 'hostile-book');
  mkdirSync(join(book, 'chapters'), { recursive: true });
  writeFileSync(
    join(book, 'meta.json'),
    JSON.stringify({ id: 'hostile-book', title: 'Hostile Book', projectName: 'hostile', sourcePath: projectDir, status: 'completed', bookLanguage: 'en-US' }),
  );
  writeFileSync(
    join(book, 'outline.json'),
    JSON.stringify({
      bookTitle: HOSTILE_TITLE,
      summary: 'Chapters that try to leave.',
      chapters: [
        { id: 'h-1', order: 1, title: 'Diagrams', summary: '', keyFiles: ['src/main.ts'] },
        { id: 'h-2', order: 2, title: LINKS_TITLE, summary: '', keyFiles: ['src/main.ts'] },
      ],
    }),
  );
  writeFileSync(join(book, 'glossary.json'), JSON.stringify({ terms: [] }));
  writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: 'hostile-book', phase: 'done' }));
  const fence = (text) => `\`\`\`mermaid\n${text}\n\`\`\``;
  writeFileSync(join(book, 'chapters', '01-diagrams.md'), ['# Diagrams', '', 'Four diagrams whose labels ask for things from elsewhere.', ...diagrams(at).map(fence)].join('\n\n'));
  const cases = chapterCases(at).map((c) => `<div data-case="${c.id}">\n\n${c.html}\n\n</div>`);
  writeFileSync(join(book, 'chapters', '02-links.md'), ['# Links', '', `[markdown web link](${at}/md)`, ...cases].join('\n\n'));
  return book;
}

describe('a hostile book in the reader', () => {
  let driver;
  let mainHandle;
  let listener;
  let browser;
  let readerUrl;
  let bookPath;

  const count = (selector) => countElements(driver, selector);
  const { click, text } = pageHelpers(() => driver);
  const requests = () => listener.seen().filter((entry) => entry !== '(connection)');

  /** The reader window still shows its own page: the same address, the same document, the reader drawn. */
  const assertStillReader = async (what) => {
    const here = await driver.executeScript(
      "return { marker: window.__hostileMarker === true, label: window.__QUORVELANT_INTERNALS__?.windowLabel ?? null, reader: !!document.querySelector('.reader-content') }",
    );
    assert.deepEqual(here, { marker: true, label: 'reader-hostile-book', reader: true }, what);
    assert.equal(await driver.getCurrentUrl(), readerUrl, what);
  };

  /** Clicks the case's element as a user would, then lets the host answer one call (the click's navigation has been decided by then). */
  const clickCase = async (id, selector) => {
    const element = await driver.findElement(By.css(`[data-case="${id}"] ${selector}`));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    // The pointer, not an element click: a click on an image map lands on one of its areas.
    await driver.actions().move({ origin: element }).click().perform();
    assert.equal((await bridgeCall(driver, 'plugin:window|get_all_windows')).ok, true, id);
  };

  before(async () => {
    listener = await startListener();
    browser = recordingBrowser();
    ({ driver, mainHandle } = await startApp({ language: 'en-US', theme: 'light' }));
  });

  after(async () => {
    if (driver) await driver.quit();
    browser?.remove();
    await listener?.close();
  });

  it('lays diagrams out without loading anything their labels ask for', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    bookPath = writeBook(info.booksDir, join(info.currentDataDir, '..', 'hostile-project'), listener.url);
    await openReaderWindow(driver, mainHandle, { id: 'hostile-book', bookPath, title: 'Hostile Book' });
    await driver.findElement(By.css('.reader-toc-entry[data-section-id="h-1"]')).click();
    const drawn = diagrams(listener.url).length;
    await waitFor('every diagram drawn', async () => (await count('.mermaid-wrapper svg, .mermaid-fallback')) === drawn, 30000);
    assert.equal(await count('.mermaid-wrapper svg'), drawn, 'each diagram is drawn, none falls back');
    // The labels are the diagram's own text, never HTML of the chapter's.
    assert.equal(await count('.mermaid-wrapper foreignObject, .mermaid-wrapper img'), 0);
    await screenshot(driver, 'reader-hostile-diagrams');
  });

  it('follows no navigating element of a chapter; web links go to the system browser', async () => {
    await driver.findElement(By.css('.reader-toc-entry[data-section-id="h-2"]')).click();
    const cases = chapterCases(listener.url);
    await waitFor('the last case drawn', async () => (await count(`[data-case="${cases.at(-1).id}"]`)) === 1);
    readerUrl = await driver.getCurrentUrl();
    await driver.executeScript('window.__hostileMarker = true');
    await screenshot(driver, 'reader-hostile-links');
    for (const c of cases) {
      if (c.click) await clickCase(c.id, c.click);
      await assertStillReader(c.id);
    }
    await driver.findElement(By.xpath("//a[normalize-space()='markdown web link']")).click();
    const expected = [...cases.filter((c) => c.opens).map((c) => c.opens), `${listener.url}/md`];
    await waitFor('the web links in the browser', async () => browser.opened().length === expected.length);
    assert.deepEqual(browser.opened().sort(), expected.sort());
    await assertStillReader('after the clicks');
    assert.deepEqual(listener.seen(), []);
  });

  it('saves the exports under safe names whatever the titles hold, and shows no blob: or data: address in any window', async () => {
    const downloads = join(process.env.HOME, 'Downloads');
    const saved = (name) => waitFor(`${name} in the downloads folder`, async () => existsSync(join(downloads, name)) && readFileSync(join(downloads, name), 'utf8').length > 0, 15000);
    const note = { id: 'n-1', chapterId: 'h-2', chapterTitle: LINKS_TITLE, quote: '', comment: 'kept', color: 'amber', createdAt: '', updatedAt: '' };
    assert.equal((await bridgeCall(driver, 'save_book_note_command', { bookPath, note })).ok, true);
    await click('.reader-toolbar button:nth-child(2)');
    await waitFor('the note', async () => (await count('.book-note-card')) === 1);
    await driver.executeScript("[...document.querySelectorAll('.book-notes-actions button')].find((b) => b.textContent.includes('Export')).click()");
    await saved('Hostile__Book__Reading notes.md');
    await waitFor('the export banner', async () => ((await text('.book-notes-banner')) ?? '').includes('Hostile__Book__Reading notes.md'));
    await screenshot(driver, 'reader-hostile-notes-export');
    await assertStillReader('after the notes export');

    await click('.reader-toolbar button:nth-child(6)');
    await waitFor('the walkthrough', async () => (await count('.walkthrough-modal')) === 1);
    await click('.walkthrough-header-actions button');
    await saved('Walkthrough script_Links_and_elsewhere.md');
    await waitFor('the script toast', async () => (await count('.walkthrough-toast:not(.error)')) === 1);
    await screenshot(driver, 'reader-hostile-script-export');
    await assertStillReader('after the script export');
    await click('.walkthrough-close');
    await waitFor('the walkthrough closed', async () => (await count('.walkthrough-modal')) === 0);

    // A page that asks to go to an object or to content named by its address
    // itself, or names a download with a line break: each window stays.
    const goThere = `
      const blob = URL.createObjectURL(new Blob(['# raw markdown'], { type: 'text/markdown' }));
      const link = (href, name) => { const a = document.createElement('a'); a.href = href; if (name) a.download = name; document.body.appendChild(a); a.click(); a.remove(); };
      link(blob, 'line\\nbreak.md');
      link(blob);
      link('data:text/markdown,%23%20raw%20markdown', 'data.md');
      link('data:text/html,<p>raw</p>');
      location.href = blob;
      location.assign('data:text/plain,raw');`;
    await driver.executeScript(goThere);
    assert.equal((await bridgeCall(driver, 'plugin:window|get_all_windows')).ok, true);
    await assertStillReader('after blob: and data: addresses');
    await driver.switchTo().window(mainHandle);
    const home = await driver.getCurrentUrl();
    await driver.executeScript('window.__mainMarker = true');
    await driver.executeScript(goThere);
    assert.equal((await bridgeCall(driver, 'plugin:window|get_all_windows')).ok, true);
    assert.equal(await driver.getCurrentUrl(), home);
    assert.equal(await driver.executeScript('return window.__mainMarker === true && !!document.querySelector("#root > *")'), true);
    await screenshot(driver, 'reader-hostile-main-stays');
    await switchToLabel(driver, 'reader-hostile-book');
  });

  it('keeps its page against markup and scripts past the sanitiser, and loads nothing remote in any window', async () => {
    const injected = injectedCases(listener.url);
    await driver.executeScript(
      `const box = document.querySelector('.reader-content');
       for (const c of arguments[0]) {
         const div = document.createElement('div');
         div.setAttribute('data-case', c.id);
         div.innerHTML = c.html;
         box.prepend(div);
       }
       const meta = document.createElement('meta');
       meta.httpEquiv = 'refresh';
       meta.content = '0;url=?view=main';
       document.head.appendChild(meta);
       document.body.insertAdjacentHTML('beforeend', '<div id="loaders">' + arguments[1] + '</div>');`,
      injected,
      loaders(listener.url),
    );
    for (const c of injected) {
      await clickCase(c.id, c.click);
      await assertStillReader(c.id);
    }
    // A script of the page is refused the same way.
    await driver.executeScript("location.href = '?view=main'");
    await driver.executeScript(`location.assign('${listener.url}/script')`);
    assert.equal((await bridgeCall(driver, 'plugin:window|get_all_windows')).ok, true);
    await assertStillReader('after scripts');

    // The main window refuses the same loads.
    await driver.switchTo().window(mainHandle);
    const home = await driver.getCurrentUrl();
    await driver.executeScript("document.body.insertAdjacentHTML('beforeend', '<div id=\"loaders\">' + arguments[0] + '</div>')", loaders(listener.url));
    // A web link clicked last: once the system browser has it, the pages have had their time.
    await driver.executeScript(
      `const a = document.createElement('a'); a.href = arguments[0]; a.target = '_blank'; a.textContent = 'last';
       document.body.appendChild(a); a.click(); a.remove();`,
      `${listener.url}/last`,
    );
    await waitFor('the last web link in the browser', async () => browser.opened().includes(`${listener.url}/last`));
    assert.equal(await driver.getCurrentUrl(), home);
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value.sort(), ['main', 'reader-hostile-book']);
    // The web engine connects to a web address a page navigates to while the
    // shell is still asked whether to follow (as it does for a load the driver
    // starts): a connection may come, a request never does.
    assert.deepEqual(requests(), []);

    // The driver is refused too.
    await switchToLabel(driver, 'reader-hostile-book');
    await driver.manage().setTimeouts({ pageLoad: 3000 });
    try {
      await driver.get(`${listener.url}/driver`).catch(() => {});
    } finally {
      await driver.manage().setTimeouts({ pageLoad: 300000 });
    }
    await assertStillReader('after the driver');
    assert.deepEqual(requests(), []);
  });
});
