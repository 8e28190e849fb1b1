// Opens a generated book in the reader window of the real application and
// measures, in the same run: the home page's first paint in the main window
// (from the start of its page's load), the time from the call that opens the
// reader window until it shows its first section, and the longest gap between
// animation frames while scrolling through a chapter.
//
// As a user does, each round opens the book's workspace in the main window
// (from its card on the home page) and the reader from there. The application
// makes a hidden reader page ahead of time once the main window has loaded a
// book, which the next reader window takes over: each round waits until that
// page is ready (so its loading never overlaps a measurement; the user then
// clicks the workspace's reader button a second later, as a user would at the
// soonest) and watches it for the first section before the window is opened. A round in which the
// window got a page of its own instead is counted apart.
//   run through bench/reader/run.sh
import { Builder } from 'selenium-webdriver';

const runs = Number(process.env.QV_BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** Wall time (ms) at which the selector first matches in the page, recorded as `window.__benchShownAt`. */
const WATCH = `const selector = arguments[0];
  window.__benchShownAt = 0;
  const now = () => performance.timeOrigin + performance.now();
  const seen = () => document.querySelector(selector);
  if (seen()) { window.__benchShownAt = now(); return; }
  const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); window.__benchShownAt = now(); } });
  observer.observe(document, { childList: true, subtree: true });`;

/** Page time (ms since its navigation started) when the selector first matches. */
const SHOWN_AT = `const done = arguments[arguments.length - 1];
  const selector = arguments[0];
  const seen = () => document.querySelector(selector);
  if (seen()) { done(performance.now()); return; }
  const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); done(performance.now()); } });
  observer.observe(document, { childList: true, subtree: true });`;

const SHOWN_SELECTOR = '.reader-content .markdown-render';

/** The handle of the hidden page made ahead of time, once it has loaded; null after `waitMs`. */
async function sparePage(driver, waitMs) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      const ready = await driver.executeScript(
        "return (window.__QUORVELANT_INTERNALS__?.windowLabel ?? '').startsWith('spare-') && document.readyState === 'complete'",
      );
      if (ready) return handle;
    }
    await sleep(100);
  }
  return null;
}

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
  const home = [];
  const reader = [];
  const ownPage = [];
  let worstGap = 0;
  for (let i = 0; i <= runs; i++) {
    await driver.switchTo().window(main);
    await driver.navigate().refresh();
    const homeMs = await driver.executeAsyncScript(SHOWN_AT, '.home-page .book-shelf-panel');
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (function open() {
         const card = [...document.querySelectorAll('.book-card')].find((c) => c.querySelector('.book-card-title')?.textContent === 'Generated benchmark book');
         if (!card) return setTimeout(open, 20);
         card.querySelector('.book-read-btn').click();
         done();
       })();`,
    );
    const spare = await sparePage(driver, 20000);
    if (spare) await driver.executeScript(WATCH, SHOWN_SELECTOR);
    // Its document has loaded; its view's code loads and runs once more for
    // a moment, as it does while a user finds the button.
    await sleep(1000);
    await driver.switchTo().window(main);
    // The workspace's button that opens the reader window, clicked once the
    // workspace has the book (the button is enabled then).
    const openedAt = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (function wait() {
         const button = document.querySelector('button[title="Read the book beside the source in the reader window"]');
         if (!button || button.disabled) return setTimeout(wait, 20);
         const at = performance.timeOrigin + performance.now();
         button.click();
         done(at);
       })();`,
    );
    const handle = await labelled(driver, 'reader-bench-book');
    if (i > 0) home.push(homeMs);
    if (handle !== spare) {
      // A page of its own, watched from the moment the driver reaches it (a
      // section drawn before that counts as drawn then).
      const shownAt = await driver.executeAsyncScript(SHOWN_AT, SHOWN_SELECTOR);
      const origin = await driver.executeScript('return performance.timeOrigin');
      if (i > 0) ownPage.push(origin + shownAt - openedAt);
    } else {
      const shownAt = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        (function poll() { if (window.__benchShownAt) done(window.__benchShownAt); else setTimeout(poll, 10); })();`);
      if (i > 0) reader.push(shownAt - openedAt);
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
    // The page made for the next window loads before the next round starts.
    await sparePage(driver, 20000);
  }
  const h = median(home);
  console.log(`home page first paint: ${h.toFixed(0)} ms (from its page's start)`);
  if (ownPage.length > 0) {
    const o = median(ownPage);
    console.log(`reader on a page of its own: ${o.toFixed(0)} ms from the open call, ratio ${(o / h).toFixed(2)} (${ownPage.length} rounds)`);
  }
  if (reader.length === 0) throw new Error('no round opened the reader on the page made ahead of time');
  const r = median(reader);
  console.log(`reader first section:  ${r.toFixed(0)} ms from the open call (25 chapters, 2 MB, 500 fact links, 20 diagrams)`);
  console.log(`ratio: ${(r / h).toFixed(2)} (goal <= 1.0; ${reader.length} rounds)`);
  console.log(`longest frame gap while scrolling a chapter: ${worstGap.toFixed(0)} ms (goal <= 200)`);
} finally {
  await driver.quit();
}
