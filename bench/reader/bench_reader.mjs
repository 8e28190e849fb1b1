// Opens generated books in the reader window of the real application by the
// routes users take, and times each against the home page's first paint in
// the same run (the main window's page reloaded, from its start to the book
// shelf). Each round is a new session of the application, so the first route
// starts as a user's first book of the day does:
//   shelf:    "Read" on the home shelf opens the book's workspace; its reader
//             button is clicked as soon as it is enabled;
//   reopen:   that reader closed and the button clicked again at once;
//   second:   back on the home shelf, "Read" on another book and its reader
//             button as soon as it is enabled, with the first reader open;
//   settled:  the first book's reader again (closed before), its button
//             clicked a second after the page the application makes ahead
//             of time has loaded (the one case the benchmark timed before).
// Each reader is timed from the button's click to its first section; the
// shelf route also from the "Read" click. Also printed: the main window's
// longest frame gap from the "Read" click until a second after the reader
// showed (the workspace drawing meanwhile), and the longest frame gap while
// scrolling a chapter. The windows mark the moments they first show the
// shelf and a section (user timing, under WebDriver only), so a time does
// not depend on when the driver reaches a window.
//   run through bench/reader/run.sh
import { Builder } from 'selenium-webdriver';

const runs = Number(process.env.QV_BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const BOUND_MS = 60000;

const FIRST_BOOK = 'Generated benchmark book';
const SECOND_BOOK = 'Second benchmark book';
const READER_BUTTON = 'button[title="Read the book beside the source in the reader window"]';

/** Wall time (ms) of a mark in the current window, once it is there. */
const MARK_AT = `const done = arguments[arguments.length - 1];
  const name = arguments[0];
  (function poll() {
    const entry = performance.getEntriesByName(name)[0];
    if (entry) done({ at: performance.timeOrigin + entry.startTime, sinceStart: entry.startTime, origin: performance.timeOrigin });
    else setTimeout(poll, 10);
  })();`;

/** Clicks "Read" on a book's card on the home shelf; its wall time. */
const CLICK_READ = `const done = arguments[arguments.length - 1];
  const title = arguments[0];
  (function open() {
    const card = [...document.querySelectorAll('.book-card')].find((c) => c.querySelector('.book-card-title')?.textContent === title);
    if (!card) return setTimeout(open, 10);
    const at = performance.timeOrigin + performance.now();
    card.querySelector('.book-read-btn').click();
    done(at);
  })();`;

/** Clicks the workspace's reader button as soon as it is there and enabled; its wall time. */
const CLICK_READER_BUTTON = `const done = arguments[arguments.length - 1];
  (function wait() {
    const button = document.querySelector(${JSON.stringify(READER_BUTTON)});
    if (!button || button.disabled) return setTimeout(wait, 10);
    const at = performance.timeOrigin + performance.now();
    button.click();
    done(at);
  })();`;

/** Records the main window's frame gaps from now on. */
const WATCH_FRAMES = `const watch = { last: performance.now(), worst: 0, long: [], on: true };
  window.__benchFrames = watch;
  requestAnimationFrame(function frame(now) {
    const gap = now - watch.last;
    if (gap > watch.worst) watch.worst = gap;
    if (gap >= 100) watch.long.push(Math.round(gap));
    watch.last = now;
    if (watch.on) requestAnimationFrame(frame);
  });`;

async function findWindow(driver, label) {
  const until = Date.now() + BOUND_MS;
  while (Date.now() < until) {
    for (const handle of await driver.getAllWindowHandles()) {
      try {
        await driver.switchTo().window(handle);
        const here = await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
        if (here === label) return handle;
      } catch {
        // A window that closed meanwhile.
      }
    }
    await sleep(20);
  }
  throw new Error(`no window ${label} within ${BOUND_MS} ms`);
}

/** The hidden page made ahead of time, once it has loaded; null after `waitMs`. */
async function readySparePage(driver, waitMs) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    for (const handle of await driver.getAllWindowHandles()) {
      try {
        await driver.switchTo().window(handle);
        const ready = await driver.executeScript(
          "return (window.__QUORVELANT_INTERNALS__?.windowLabel ?? '').startsWith('spare-') && document.readyState === 'complete'",
        );
        if (ready) return handle;
      } catch {
        // A window that closed meanwhile.
      }
    }
    await sleep(100);
  }
  return null;
}

/** When the reader window of `bookId` showed its first section, and whether its page started before `clickedAt` (made ahead of time). */
async function readerShown(driver, bookId, clickedAt) {
  const handle = await findWindow(driver, `reader-${bookId}`);
  const mark = await driver.executeAsyncScript(MARK_AT, 'quorvelant:reader-section');
  return { handle, at: mark.at, madeAhead: mark.origin < clickedAt };
}

async function session() {
  const driver = await new Builder()
    .usingServer(process.env.QV_WEBDRIVER_URL)
    .withCapabilities({ browserName: 'quorvelant', 'webkitgtk:browserOptions': { binary: process.env.QV_APP, args: ['--automation'] } })
    .build();
  await driver.manage().setTimeouts({ script: BOUND_MS });
  return driver;
}

/** One session of the application: every route once. */
async function round(withScroll) {
  const driver = await session();
  try {
    const main = await driver.getWindowHandle();
    await driver.executeScript("localStorage.setItem('qvl_onboarding_completed_v1', 'true'); localStorage.setItem('qvl_ui_language', 'en-US');");
    await driver.navigate().refresh();
    const home = (await driver.executeAsyncScript(MARK_AT, 'quorvelant:home-shelf')).sinceStart;
    const out = { home };

    // The shelf route, with the main window's frames watched.
    await driver.executeScript(WATCH_FRAMES);
    const readAt = await driver.executeAsyncScript(CLICK_READ, FIRST_BOOK);
    let clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    let shown = await readerShown(driver, 'bench-book', clickedAt);
    out.shelf = { ms: shown.at - clickedAt, fromRead: shown.at - readAt, madeAhead: shown.madeAhead };
    // Where the shelf route's time goes, from the "Read" click: the reader's
    // page started (its process made), that page loaded, the reader button
    // clicked, the first section shown.
    const page = await driver.executeScript('return { origin: performance.timeOrigin, loaded: performance.timing.loadEventEnd };');
    out.shelf.steps = { pageStarted: page.origin - readAt, pageLoaded: page.loaded - readAt, button: clickedAt - readAt, shown: shown.at - readAt };
    await sleep(1000);
    await driver.switchTo().window(main);
    out.shelf.worstFrameGap = await driver.executeScript('window.__benchFrames.on = false; return window.__benchFrames.worst;');
    out.shelf.longFrames = await driver.executeScript('return window.__benchFrames.long;');

    // The same reader closed and opened again at once.
    await driver.switchTo().window(shown.handle);
    await driver.close();
    await driver.switchTo().window(main);
    clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    shown = await readerShown(driver, 'bench-book', clickedAt);
    out.reopen = { ms: shown.at - clickedAt, madeAhead: shown.madeAhead };
    const first = shown.handle;

    // Another book's reader, with the first one open.
    await driver.switchTo().window(main);
    await driver.executeScript("[...document.querySelectorAll('.workspace-nav button')].at(-1).click();");
    await driver.executeAsyncScript(CLICK_READ, SECOND_BOOK);
    clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    shown = await readerShown(driver, 'bench-book-2', clickedAt);
    out.second = { ms: shown.at - clickedAt, madeAhead: shown.madeAhead };

    // The first book's reader once more, a second after the page made ahead
    // of time for it has loaded.
    for (const handle of [shown.handle, first]) {
      await driver.switchTo().window(handle);
      await driver.close();
    }
    await driver.switchTo().window(main);
    await driver.executeScript("[...document.querySelectorAll('.workspace-nav button')].at(-1).click();");
    await driver.executeAsyncScript(CLICK_READ, FIRST_BOOK);
    const spare = await readySparePage(driver, 20000);
    await sleep(1000);
    await driver.switchTo().window(main);
    clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    shown = await readerShown(driver, 'bench-book', clickedAt);
    out.settled = { ms: shown.at - clickedAt, madeAhead: shown.madeAhead && spare !== null };

    if (withScroll) {
      // The reader opens on the preface, which is shorter than the window:
      // go to the first chapter and wait until it is drawn and taller than
      // the window many times over, then scroll it to its end.
      const scroll = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const started = performance.now();
        document.querySelector('.reader-toc-entry[data-section-id="ch-1"]').click();
        const content = () => document.querySelector('.reader-content');
        function scrollWhenDrawn() {
          const c = content();
          if (!c || c.scrollHeight < c.clientHeight * 5) {
            if (performance.now() - started > ${BOUND_MS}) { done({ error: 'chapter 1 never drawn' }); return; }
            setTimeout(scrollWhenDrawn, 50);
            return;
          }
          let last = performance.now(); let worst = 0;
          function frame(now) {
            worst = Math.max(worst, now - last); last = now;
            c.scrollTop += 400;
            if (c.scrollTop + c.clientHeight >= c.scrollHeight - 2) { done({ worst, height: c.scrollHeight }); return; }
            requestAnimationFrame(frame);
          }
          requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
        }
        scrollWhenDrawn();`);
      if (scroll.error) throw new Error(scroll.error);
      out.scrollGap = scroll.worst;
      out.scrollHeight = scroll.height;
    }
    return out;
  } finally {
    await driver.quit();
  }
}

const rounds = [];
// One round first that is not counted (the system's caches).
await round(false);
for (let i = 0; i < runs; i++) {
  const r = await round(i === runs - 1);
  rounds.push(r);
  const route = (name) => `${name} ${r[name].ms.toFixed(0)}${r[name].madeAhead ? '' : ' (own page)'}`;
  console.log(
    `round ${i + 1}: home ${r.home.toFixed(0)} ms; ${['shelf', 'reopen', 'second', 'settled'].map(route).join(', ')} ms; ` +
      `main window's frames during the shelf route: worst ${r.shelf.worstFrameGap.toFixed(0)} ms, >=100 ms: [${r.shelf.longFrames.join(', ')}]`,
  );
}
const home = median(rounds.map((r) => r.home));
console.log(`home page first paint: ${home.toFixed(0)} ms (median of ${runs}, from its page's start)`);
const line = (label, values) => {
  const m = median(values);
  console.log(`${label.padEnd(58)} ${m.toFixed(0).padStart(5)} ms, ratio ${(m / home).toFixed(2)}`);
};
console.log('reader, first section (25 chapters, 2 MB, 500 fact links, 20 diagrams), goal: ratio <= 1.0');
line('  shelf: from the reader button (enabled at once)', rounds.map((r) => r.shelf.ms));
line('  shelf: from the "Read" click', rounds.map((r) => r.shelf.fromRead));
line('  reopen: the same reader closed and opened again', rounds.map((r) => r.reopen.ms));
line('  second: another book\'s reader, the first one open', rounds.map((r) => r.second.ms));
line('  settled: a second after the page made ahead has loaded', rounds.map((r) => r.settled.ms));
const steps = Object.keys(rounds[0].shelf.steps);
console.log(
  `shelf route from the "Read" click (medians, ms): ${steps.map((k) => `${k} ${median(rounds.map((r) => r.shelf.steps[k])).toFixed(0)}`).join(', ')}`,
);
console.log(`main window's longest frame gap, "Read" click to a second after the reader showed: ${median(rounds.map((r) => r.shelf.worstFrameGap)).toFixed(0)} ms median, ${Math.max(...rounds.map((r) => r.shelf.worstFrameGap)).toFixed(0)} ms worst (goal < 200)`);
console.log(`longest frame gap while scrolling chapter 1 (${rounds.at(-1).scrollHeight} px) to its end: ${rounds.at(-1).scrollGap.toFixed(0)} ms (goal <= 200)`);
