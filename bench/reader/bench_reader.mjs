// Opens generated books in the reader window of the real application by the
// routes users take, and times each against the home page with its books on
// screen in the same run (the main window's page reloaded, from its start to
// the frame that shows the shelf's books). Each round is a new session of the
// application, so the first route starts as a user's first book of the day
// does; each round has three sessions, one per way of reaching the first
// reader:
//   shelf:    "Read" on the home shelf opens the book's workspace; its reader
//             button is clicked as soon as it is enabled. The pointer comes
//             onto the book's card first and "Read" is clicked 200 ms later
//             (QV_BENCH_HOVER_MS), as a user's pointer reaches a button
//             before pressing it;
//   reopen:   that reader closed and the button clicked again at once;
//   second:   back on the home shelf, "Read" on another book and its reader
//             button as soon as it is enabled, with the first reader open;
//   settled:  the first book's reader again (closed before), its button
//             clicked a second after the page the application makes ahead
//             of time has loaded;
//   keyboard: in a session of its own, Tab from the top of the home page to
//             the book's "Read", Enter, Tab to the workspace's reader
//             button, Enter (keys 30 ms apart);
//   unannounced: in a session of its own, "Read" and then the reader button
//             activated with no pointer or focus on them before (as
//             assistive tools and scripted clicks do).
// Each reader is timed from the button's click (or Enter) to its first
// section on screen; the first routes also from "Read". Also printed: the
// main window's longest frame gap from "Read" until a second after the
// reader showed (the workspace drawing meanwhile), and the longest frame gap
// while scrolling a chapter. The windows mark the frame that first shows the
// shelf's books and a section's text (user timing, under WebDriver only), so
// a time does not depend on when the driver reaches a window: the figures are
// these marks, not pictures taken of the screen.
//   run through bench/reader/run.sh
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { findWindow, startApp } from './app_driver.mjs';

const runs = Number(process.env.QV_BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const BOUND_MS = 60000;
/** How long the pointer rests on "Read" before pressing it (QV_BENCH_HOVER_MS). */
const HOVER_MS = Number(process.env.QV_BENCH_HOVER_MS ?? 200);
/** Only the shelf route and the scroll in every round (QV_BENCH_SCROLL_ONLY=1), to compare programs quickly. */
const SCROLL_ONLY = process.env.QV_BENCH_SCROLL_ONLY === '1';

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

/**
 * Clicks "Read" on a book's card on the home shelf as a user does: the
 * pointer moves onto it first, and the click comes HOVER_MS later (the
 * application may act on the pointer over the card meanwhile). Answers the
 * click's wall time.
 */
async function clickRead(driver, title) {
  const card = await driver.wait(until.elementLocated(By.xpath(`//*[contains(@class, 'book-card-title') and text()=${JSON.stringify(title)}]`)), BOUND_MS);
  await driver.actions().move({ origin: card }).perform();
  await sleep(HOVER_MS);
  return driver.executeAsyncScript(CLICK_READ, title);
}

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
const WATCH_FRAMES = `const watch = { last: performance.now(), worst: 0, long: [], all: [], on: true };
  window.__benchFrames = watch;
  requestAnimationFrame(function frame(now) {
    const gap = now - watch.last;
    if (gap > watch.worst) watch.worst = gap;
    watch.all.push({ gap, end: performance.timeOrigin + now });
    if (gap >= 100) watch.long.push({ gap: Math.round(gap), end: performance.timeOrigin + now });
    watch.last = now;
    if (watch.on) requestAnimationFrame(frame);
  });`;

/**
 * Page script (inside a step's script, after its `note`): notes what the page
 * adds as it happens: chapter parts, diagrams (and the library's own drawing
 * in the document), code blocks coloured, the citation check.
 */
const WATCH_CHANGES = `const kindOf = (record, node) => {
    const target = record.target;
    if (node.matches('.mermaid-wrapper')) return 'diagram drawn';
    if (node.matches('.mermaid-loading')) return 'diagram placeholder';
    if (node.matches('.mermaid-fallback')) return 'diagram failed';
    if (target === document.body && /^d?mermaid-/.test(node.id)) return 'diagram library in document';
    if (target.matches('.markdown-render')) return 'chapter part';
    if (target.matches('code.shiki-highlighted')) return 'code coloured';
    if (node.matches('.chapter-credibility')) return 'citation check';
    return null;
  };
  const observer = new MutationObserver((records) => {
    const kinds = new Set();
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        const kind = kindOf(record, node);
        if (kind) kinds.add(kind);
      }
    }
    for (const kind of kinds) note(kind);
  });
  observer.observe(document.body, { childList: true, subtree: true });`;

/**
 * In the reader window: goes to the first chapter (the reader opens on the
 * preface, shorter than the window), waits until it is drawn and taller than
 * the window many times over, then scrolls it to its end, 400 px a frame.
 * Answers the longest frame gap while scrolling, and what the page did in
 * each long gap from the click on: chapter parts added, diagrams drawn (and
 * the library's own drawing in the document), code blocks coloured, scripts
 * fetched; and how many of each happened while scrolling.
 */
const SCROLL_CHAPTER = `const done = arguments[arguments.length - 1];
  const started = performance.now();
  const events = [];
  const note = (what) => events.push({ at: performance.now(), what });
  ${WATCH_CHANGES}
  const resources = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      events.push({ at: entry.responseEnd, what: 'fetched ' + entry.name.replace(/^.*\\//, '').replace(/-[A-Za-z0-9_-]{8}\\.js$/, '.js') });
    }
  });
  resources.observe({ type: 'resource' });
  const frames = [];
  let recording = true;
  requestAnimationFrame(function frame(now) {
    frames.push(now);
    // The first task after the frame: its drawing (style, layout, paint) is done by then.
    setTimeout(() => note('frame drawn'));
    if (recording) requestAnimationFrame(frame);
  });
  document.querySelector('.reader-toc-entry[data-section-id="ch-1"]').click();
  const content = () => document.querySelector('.reader-content');
  function finish(result) {
    recording = false;
    observer.disconnect();
    resources.disconnect();
    const gaps = [];
    for (let i = 1; i < frames.length; i++) {
      const gap = frames[i] - frames[i - 1];
      if (gap < 100) continue;
      const during = events.filter((e) => e.at > frames[i - 1] && e.at <= frames[i]).map((e) => e.what + ' +' + Math.round(e.at - frames[i - 1]));
      gaps.push({ at: Math.round(frames[i - 1] - started), ms: Math.round(gap), scrolling: frames[i - 1] >= result.scrollFrom, during: [...new Set(during)] });
    }
    const counts = {};
    for (const e of events) if (e.at >= result.scrollFrom && e.what !== 'frame drawn') counts[e.what] = (counts[e.what] ?? 0) + 1;
    const scrollGaps = frames.filter((at) => at > result.scrollFrom).map((at, i, all) => (i ? at - all[i - 1] : 0)).slice(1).sort((a, b) => a - b);
    const medianGap = Math.round(scrollGaps[Math.floor(scrollGaps.length / 2)] ?? 0);
    done({ ...result, scrollFrom: Math.round(result.scrollFrom - started), gaps, counts, medianGap, frameCount: scrollGaps.length, longTasksObservable: PerformanceObserver.supportedEntryTypes.includes('longtask') });
  }
  function scrollWhenDrawn() {
    const c = content();
    if (!c || c.scrollHeight < c.clientHeight * 5) {
      if (performance.now() - started > ${BOUND_MS}) { done({ error: 'chapter 1 never drawn' }); return; }
      setTimeout(scrollWhenDrawn, 50);
      return;
    }
    let last = performance.now(); let worst = 0; let scrollFrom = 0;
    function frame(now) {
      worst = Math.max(worst, now - last); last = now;
      c.scrollTop += 400;
      if (c.scrollTop + c.clientHeight >= c.scrollHeight - 2) { finish({ worst, height: c.scrollHeight, scrollFrom }); return; }
      requestAnimationFrame(frame);
    }
    requestAnimationFrame((now) => { last = now; scrollFrom = now; requestAnimationFrame(frame); });
  }
  scrollWhenDrawn();`;


/**
 * In a reader window that has drawn no diagram yet: goes to chapter 2, whose
 * first screen holds a diagram, and waits until the diagram is drawn and half
 * a second more. Answers the window's longest frame gap from the click on,
 * when the diagram showed, each gap of 100 ms or more with what the page did
 * in it (what the page added, scripts fetched), and when the click and the
 * step's end were (ms since the epoch, to take the other window's frames of
 * the same span).
 */
const FIRST_DIAGRAM = `const done = arguments[arguments.length - 1];
  const started = performance.now();
  const events = [];
  const note = (what) => events.push({ at: performance.now(), what });
  ${WATCH_CHANGES}
  const resources = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) events.push({ at: entry.responseEnd, what: 'fetched ' + entry.name.replace(/^.*\\//, '') });
  });
  resources.observe({ type: 'resource' });
  const frames = [];
  let drawnAt = 0;
  requestAnimationFrame(function frame(now) {
    frames.push(now);
    if (!drawnAt && document.querySelector('.reader-content .mermaid-wrapper, .reader-content .mermaid-fallback')) drawnAt = now;
    if (drawnAt && now - drawnAt > 500) return finish();
    if (now - started > ${BOUND_MS}) { observer.disconnect(); resources.disconnect(); done({ error: 'the diagram of chapter 2 was never drawn' }); return; }
    requestAnimationFrame(frame);
  });
  if (document.querySelector('.reader-content .mermaid-wrapper, .reader-content .mermaid-fallback')) {
    done({ error: 'the reader showed a diagram before chapter 2 was opened' });
    return;
  }
  const clickedAt = performance.now();
  document.querySelector('.reader-toc-entry[data-section-id="ch-2"]').click();
  function finish() {
    observer.disconnect();
    resources.disconnect();
    // From the click (the chapter's first part may be drawn in the click's own task) to each frame.
    const from = [clickedAt, ...frames];
    let worst = 0;
    const gaps = [];
    for (let i = 1; i < from.length; i++) {
      const gap = from[i] - from[i - 1];
      worst = Math.max(worst, gap);
      if (gap < 100) continue;
      const during = events.filter((e) => e.at > from[i - 1] && e.at <= from[i]).map((e) => e.what + ' +' + Math.round(e.at - from[i - 1]));
      gaps.push(Math.round(gap) + ' ms at ' + Math.round(from[i - 1] - started) + ' ms' + (during.length ? ': ' + during.join(', ') : ''));
    }
    const now = performance.now();
    done({ worst, drawnAt: drawnAt - started, gaps, clickAt: performance.timeOrigin + clickedAt, endAt: performance.timeOrigin + now });
  }`;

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
  const handle = await findWindow(driver, `reader-${bookId}`, BOUND_MS);
  const mark = await driver.executeAsyncScript(MARK_AT, 'quorvelant:reader-section');
  return { handle, at: mark.at, madeAhead: mark.origin < clickedAt };
}

/** The gap between two keys a user presses (QV_BENCH_KEY_GAP_MS). */
const KEY_GAP_MS = Number(process.env.QV_BENCH_KEY_GAP_MS ?? 30);

/** From now on, the wall time of the last Enter pressed in this window. */
const WATCH_ENTER = `window.__benchEnterAt = 0;
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') window.__benchEnterAt = performance.timeOrigin + performance.now();
  }, true);`;

/**
 * Presses Tab until the focus is on what \`focused\` (an expression over
 * \`el\`, the focused element) accepts, then Enter; the Enter's wall time.
 */
async function tabThenEnter(driver, focused) {
  await driver.executeScript(WATCH_ENTER);
  const until = Date.now() + BOUND_MS;
  for (;;) {
    if (Date.now() > until) throw new Error(`the focus never reached ${focused} within ${BOUND_MS} ms`);
    await driver.actions().sendKeys(Key.TAB).perform();
    await sleep(KEY_GAP_MS);
    if (await driver.executeScript(`const el = document.activeElement; return !!el && (${focused});`)) break;
  }
  await driver.actions().sendKeys(Key.ENTER).perform();
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    (function wait() { if (window.__benchEnterAt) done(window.__benchEnterAt); else setTimeout(wait, 5); })();`);
}

/** Forgets the section each book was last read at, which the host keeps beside the book. */
function forgetReadingStates() {
  const books = join(process.env.XDG_DATA_HOME, 'Quorvelant', 'books');
  for (const entry of readdirSync(books, { recursive: true })) {
    if (String(entry).endsWith('reading-state.json')) rmSync(join(books, String(entry)), { force: true });
  }
}

/** Opens the main window afresh (no reading positions kept) and answers when its shelf showed its books. */
async function freshHome(driver) {
  // Every reader opens at the book's start: the host's reading state of the last session would open the section read last.
  forgetReadingStates();
  // Every round starts at the top of the books: a reading position kept from the last round would open chapter 1 scrolled.
  await driver.executeScript(
    "localStorage.setItem('qvl_onboarding_completed_v1', 'true'); localStorage.setItem('qvl_ui_language', 'en-US');" +
      "Object.keys(localStorage).filter((key) => key.startsWith('quorvelant:reading:')).forEach((key) => localStorage.removeItem(key));",
  );
  await driver.navigate().refresh();
  return (await driver.executeAsyncScript(MARK_AT, 'quorvelant:home-shelf')).sinceStart;
}

/**
 * A session of its own for the first reader by one route without the
 * pointer: 'keyboard' or 'unannounced'. Answers the home page's time and the
 * reader's from the reader button and from "Read".
 */
async function routeSession(kind) {
  const driver = await startApp(BOUND_MS);
  try {
    const home = await freshHome(driver);
    let readAt;
    let clickedAt;
    if (kind === 'keyboard') {
      const title = JSON.stringify(FIRST_BOOK);
      readAt = await tabThenEnter(
        driver,
        `el.matches('.book-read-btn') && el.closest('.book-card')?.querySelector('.book-card-title')?.textContent === ${title}`,
      );
      clickedAt = await tabThenEnter(driver, `el.matches(${JSON.stringify(READER_BUTTON)}) && !el.disabled`);
    } else {
      readAt = await driver.executeAsyncScript(CLICK_READ, FIRST_BOOK);
      clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    }
    const shown = await readerShown(driver, 'bench-book', clickedAt);
    return { home, ms: shown.at - clickedAt, fromRead: shown.at - readAt, madeAhead: shown.madeAhead };
  } finally {
    await driver.quit();
  }
}

/** One session of the application: every route once. */
async function round(withScroll) {
  const driver = await startApp(BOUND_MS);
  try {
    const main = await driver.getWindowHandle();
    const home = await freshHome(driver);
    const out = { home };

    // The shelf route, with the main window's frames watched.
    await driver.executeScript(WATCH_FRAMES);
    const readAt = await clickRead(driver, FIRST_BOOK);
    let clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    let shown = await readerShown(driver, 'bench-book', clickedAt);
    out.shelf = { ms: shown.at - clickedAt, fromRead: shown.at - readAt, madeAhead: shown.madeAhead };
    // Where the shelf route's time goes, from the "Read" click: the reader
    // button clicked, the reader's page started (its process made), its
    // document parsed (the entry script asked for), its entry script run,
    // the page loaded, the first section shown.
    const page = await driver.executeScript(
      'const t = performance.timing; return { origin: performance.timeOrigin, parsed: t.domInteractive, entryRun: t.domContentLoadedEventEnd, loaded: t.loadEventEnd };',
    );
    out.shelf.steps = {
      button: clickedAt - readAt,
      pageStarted: page.origin - readAt,
      pageParsed: page.parsed - readAt,
      entryRun: page.entryRun - readAt,
      pageLoaded: page.loaded - readAt,
      shown: shown.at - readAt,
    };
    await sleep(1000);
    await driver.switchTo().window(main);
    // The route's frames: those that began before a second after the reader
    // showed. The later ones came as the driver went back to the main window
    // (it takes the focus, as when the user comes back to it).
    const until = shown.at + 1000;
    const frames = await driver.executeScript('window.__benchFrames.on = false; return window.__benchFrames.all;');
    const worstOf = (list) => list.reduce((worst, frame) => Math.max(worst, frame.gap), 0);
    out.shelf.worstFrameGap = worstOf(frames.filter((frame) => frame.end - frame.gap < until));
    out.shelf.backFrameGap = worstOf(frames.filter((frame) => frame.end - frame.gap >= until));
    // Each long gap with when it ended, from the "Read" click.
    out.shelf.longFrames = (await driver.executeScript('return window.__benchFrames.long;')).map(
      (frame) => `${frame.gap} to ${(frame.end - readAt).toFixed(0)}`,
    );
    // The first diagram drawn in the reader, with both windows' frames watched.
    if (!SCROLL_ONLY) {
      await driver.executeScript(WATCH_FRAMES);
      await driver.switchTo().window(shown.handle);
      out.diagram = await driver.executeAsyncScript(FIRST_DIAGRAM);
      if (out.diagram.error) throw new Error(out.diagram.error);
      await driver.switchTo().window(main);
      // The main window's frames from the click to the step's end; the moments
      // the driver switches to the reader before it and back after it (the
      // window that takes the focus draws again) are printed apart.
      const { clickAt, endAt } = out.diagram;
      const mainFrames = await driver.executeScript('window.__benchFrames.on = false; return window.__benchFrames.all;');
      out.diagram.mainWorst = 0;
      out.diagram.mainSwitching = 0;
      out.diagram.mainGaps = [];
      for (const frame of mainFrames) {
        const begin = frame.end - frame.gap;
        const inStep = Math.min(frame.end, endAt) - Math.max(begin, clickAt);
        out.diagram.mainWorst = Math.max(out.diagram.mainWorst, inStep);
        if (inStep >= 100) out.diagram.mainGaps.push(`${Math.round(inStep)} ms at ${Math.round(Math.max(begin, clickAt) - clickAt)} ms`);
        out.diagram.mainSwitching = Math.max(out.diagram.mainSwitching, frame.gap - Math.max(inStep, 0));
      }
    }
    if (SCROLL_ONLY) {
      await driver.switchTo().window(shown.handle);
      out.scroll = await driver.executeAsyncScript(SCROLL_CHAPTER);
      if (out.scroll.error) throw new Error(out.scroll.error);
      return out;
    }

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
    await clickRead(driver, SECOND_BOOK);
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
    await clickRead(driver, FIRST_BOOK);
    const spare = await readySparePage(driver, 20000);
    await sleep(1000);
    await driver.switchTo().window(main);
    clickedAt = await driver.executeAsyncScript(CLICK_READER_BUTTON);
    shown = await readerShown(driver, 'bench-book', clickedAt);
    out.settled = { ms: shown.at - clickedAt, madeAhead: shown.madeAhead && spare !== null };

    if (withScroll) {
      const scroll = await driver.executeAsyncScript(SCROLL_CHAPTER);
      if (scroll.error) throw new Error(scroll.error);
      out.scroll = scroll;
    }
    return out;
  } finally {
    await driver.quit();
  }
}

/** Prints what a round's scroll found. */
function printScroll(scroll) {
  console.log(`longest frame gap while scrolling chapter 1 (${scroll.height} px) to its end: ${scroll.worst.toFixed(0)} ms (goal < 200)`);
  console.log(`  ${scroll.frameCount} frames, median gap ${scroll.medianGap} ms; done while scrolling: ${JSON.stringify(scroll.counts)}`);
  console.log(`  frame gaps >= 100 ms from the chapter's click (scrolling from ${scroll.scrollFrom} ms): ${scroll.gaps.length ? '' : 'none'}`);
  for (const gap of scroll.gaps) console.log(`    ${gap.ms} ms at ${gap.at} ms${gap.scrolling ? ' (scrolling)' : ''}: ${gap.during.join(', ') || 'nothing observed'}`);
}

/** The shelf route's time from the reader button and from the "Read" click, and where it went. */
const shelfLine = (r) =>
  `shelf ${r.shelf.ms.toFixed(0)} ms from the reader button, ${r.shelf.fromRead.toFixed(0)} ms from "Read" (home ${r.home.toFixed(0)} ms); ` +
  `from "Read": ${Object.entries(r.shelf.steps).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}; ` +
  `main window's frame gaps >= 100 ms (ms, ending at ms from "Read"): [${r.shelf.longFrames.join(', ')}]`;

if (SCROLL_ONLY) {
  // The shelf route and the scroll, in the reader the shelf route opened, every round.
  const all = [];
  for (let i = 0; i < runs; i++) {
    const r = await round(true);
    all.push(r);
    console.log(`round ${i + 1}: ${shelfLine(r)}`);
    printScroll(r.scroll);
  }
  const home = median(all.map((r) => r.home));
  const shelf = median(all.map((r) => r.shelf.ms));
  const steps = Object.keys(all[0].shelf.steps);
  console.log(
    `medians of ${runs}: home ${home.toFixed(0)} ms; shelf ${shelf.toFixed(0)} ms from the reader button (ratio ${(shelf / home).toFixed(2)}), ` +
      `${median(all.map((r) => r.shelf.fromRead)).toFixed(0)} ms from "Read"; ` +
      `from "Read": ${steps.map((k) => `${k} ${median(all.map((r) => r.shelf.steps[k])).toFixed(0)}`).join(', ')}`,
  );
  process.exit(0);
}

const rounds = [];
// One round first that is not counted (the system's caches).
await round(false);
for (let i = 0; i < runs; i++) {
  const r = await round(i === runs - 1);
  r.keyboard = await routeSession('keyboard');
  r.unannounced = await routeSession('unannounced');
  rounds.push(r);
  const route = (name) => `${name} ${r[name].ms.toFixed(0)}${r[name].madeAhead ? '' : ' (own page)'}`;
  console.log(
    `round ${i + 1}: home ${r.home.toFixed(0)}, ${r.keyboard.home.toFixed(0)}, ${r.unannounced.home.toFixed(0)} ms; ` +
      `${['shelf', 'reopen', 'second', 'settled', 'keyboard', 'unannounced'].map(route).join(', ')} ms; ` +
      `main window's frames during the shelf route: worst ${r.shelf.worstFrameGap.toFixed(0)} ms (then ${r.shelf.backFrameGap.toFixed(0)} ms as the driver went back to it), >=100 ms (ms, ending at ms from "Read"): [${r.shelf.longFrames.join(', ')}]`,
  );
  console.log(
    `  first diagram (chapter 2 opened in the reader): drawn at ${r.diagram.drawnAt.toFixed(0)} ms; longest frame gap ${r.diagram.worst.toFixed(0)} ms in the reader, ` +
      `${r.diagram.mainWorst.toFixed(0)} ms in the main window (${r.diagram.mainSwitching.toFixed(0)} ms as the driver switched windows, before the click or after the step; its gaps >= 100 ms, from the click: [${r.diagram.mainGaps.join('; ')}]); reader's gaps >= 100 ms, from the click: [${r.diagram.gaps.join('; ')}]`,
  );
}
// The reference: the home page with its books on screen, every session's.
const home = median(rounds.flatMap((r) => [r.home, r.keyboard.home, r.unannounced.home]));
console.log(`home page with its books on screen: ${home.toFixed(0)} ms (median of ${runs * 3} sessions, from its page's start; marks at the frame that shows them)`);
const line = (label, values, goal) => {
  const m = median(values);
  const worst = Math.max(...values);
  console.log(
    `${label.padEnd(58)} ${m.toFixed(0).padStart(5)} ms, ratio ${(m / home).toFixed(2)}, worst round ${(worst / home).toFixed(2)}${goal ? ` (goal <= ${goal} every round)` : ''}`,
  );
};
console.log('reader, first section on screen (25 chapters, 2 MB, 500 fact links, 20 diagrams), marks at the frame that shows it');
console.log(`  (the pointer on the book's card ${HOVER_MS} ms before "Read" is clicked)`);
line('  shelf: from the reader button (enabled at once)', rounds.map((r) => r.shelf.ms), '1.0');
line('  shelf: from the "Read" click', rounds.map((r) => r.shelf.fromRead));
line('  reopen: the same reader closed and opened again', rounds.map((r) => r.reopen.ms), '1.0');
line('  second: another book\'s reader, the first one open', rounds.map((r) => r.second.ms), '1.0');
line('  settled: a second after the page made ahead has loaded', rounds.map((r) => r.settled.ms), '1.0');
line('  keyboard: from Enter on the reader button', rounds.map((r) => r.keyboard.ms), '1.0');
line('  keyboard: from Enter on "Read"', rounds.map((r) => r.keyboard.fromRead));
line('  unannounced: from the reader button', rounds.map((r) => r.unannounced.ms), '1.2');
line('  unannounced: from "Read"', rounds.map((r) => r.unannounced.fromRead));
const steps = Object.keys(rounds[0].shelf.steps);
console.log(
  `shelf route from the "Read" click (medians, ms): ${steps.map((k) => `${k} ${median(rounds.map((r) => r.shelf.steps[k])).toFixed(0)}`).join(', ')}`,
);
console.log(`main window's longest frame gap, "Read" click to a second after the reader showed: ${median(rounds.map((r) => r.shelf.worstFrameGap)).toFixed(0)} ms median, ${Math.max(...rounds.map((r) => r.shelf.worstFrameGap)).toFixed(0)} ms worst (goal < 200)`);
console.log(`main window's longest frame gap as the driver goes back to it after that (it takes the focus): ${median(rounds.map((r) => r.shelf.backFrameGap)).toFixed(0)} ms median, ${Math.max(...rounds.map((r) => r.shelf.backFrameGap)).toFixed(0)} ms worst`);
const diagramWorst = rounds.map((r) => Math.max(r.diagram.worst, r.diagram.mainWorst));
console.log(`longest frame gap of either window from the click that opens a chapter until its first diagram is drawn and 500 ms more: ${median(diagramWorst).toFixed(0)} ms median, ${Math.max(...diagramWorst).toFixed(0)} ms worst (goal < 200)`);
printScroll(rounds.at(-1).scroll);
