// Opens a generated book in the reader window of the real application and
// measures, in the same run: the home page's first paint in the main window,
// the time until the reader window shows its first section, and the longest
// gap between animation frames while scrolling through a chapter. Also shows
// how much of each comes before the page's document has arrived (a new
// window's page start against a reload of the main window's).
//   run through bench/reader/run.sh
import { Builder } from 'selenium-webdriver';

const runs = Number(process.env.QV_BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** Page time (ms since its navigation started) at which the page's document had arrived. */
const DOCUMENT_AT = "return performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0";

/** Page time (ms since its navigation started) when the selector first matches. */
const SHOWN_AT = `const done = arguments[arguments.length - 1];
  const selector = arguments[0];
  const seen = () => document.querySelector(selector);
  if (seen()) { done(performance.now()); return; }
  const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); done(performance.now()); } });
  observer.observe(document, { childList: true, subtree: true });`;

async function labelled(driver, label) {
  for (;;) {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      const here = await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
      if (here === label) return handle;
    }
    await sleep(50);
  }
}

const driver = await new Builder()
  .usingServer(process.env.QV_WEBDRIVER_URL)
  .withCapabilities({ browserName: 'quorvelant', 'webkitgtk:browserOptions': { binary: process.env.QV_APP, args: ['--automation'] } })
  .build();
try {
  await driver.manage().setTimeouts({ script: 60000 });
  const main = await driver.getWindowHandle();
  await driver.executeScript("localStorage.setItem('qvl_onboarding_completed_v1', 'true'); localStorage.setItem('qvl_ui_language', 'en-US');");
  const book = { id: 'bench-book', bookPath: process.env.QV_BENCH_BOOK, title: 'Bench' };
  const home = [];
  const reader = [];
  const homeDocument = [];
  const readerDocument = [];
  let worstGap = 0;
  for (let i = 0; i <= runs; i++) {
    await driver.switchTo().window(main);
    await driver.navigate().refresh();
    const homeMs = await driver.executeAsyncScript(SHOWN_AT, '.home-page .book-shelf-panel');
    if (i > 0) homeDocument.push(await driver.executeScript(DOCUMENT_AT));
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const book = arguments[0];
       (function wait() { const h = window.__QUORVELANT_AUTOMATION__; if (!h?.openReaderWindow) return setTimeout(wait, 20); h.openReaderWindow(book).then(() => done(), () => done()); })();`,
      book,
    );
    await labelled(driver, 'reader-bench-book');
    const readerMs = await driver.executeAsyncScript(SHOWN_AT, '.reader-content .markdown-render');
    if (i > 0) {
      home.push(homeMs);
      reader.push(readerMs);
      readerDocument.push(await driver.executeScript(DOCUMENT_AT));
    }
    if (i === runs) {
      worstGap = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const content = document.querySelector('.reader-content');
        let last = performance.now(); let worst = 0;
        function frame(now) {
          worst = Math.max(worst, now - last); last = now;
          content.scrollTop += 400;
          if (content.scrollTop + content.clientHeight >= content.scrollHeight - 2) { done(worst); return; }
          requestAnimationFrame(frame);
        }
        requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });`);
    }
    await driver.close();
  }
  const h = median(home);
  const r = median(reader);
  console.log(`home page first paint: ${h.toFixed(0)} ms`);
  console.log(`reader first section:  ${r.toFixed(0)} ms (25 chapters, 2 MB, 500 fact links, 20 diagrams)`);
  console.log(`ratio: ${(r / h).toFixed(2)} (goal <= 1.0)`);
  console.log(
    `of which until the page's document arrived: home ${median(homeDocument).toFixed(0)} ms, reader ${median(readerDocument).toFixed(0)} ms`,
  );
  console.log(`longest frame gap while scrolling a chapter: ${worstGap.toFixed(0)} ms (goal <= 200)`);
} finally {
  await driver.quit();
}
