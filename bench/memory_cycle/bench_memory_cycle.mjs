// Opens and closes readers one after another in the real application and
// measures its memory: the PSS of every process the application runs (the
// host and its web processes) and of the host alone, at rest on the home
// shelf, after one reader was opened and closed, after ten, and after 30 s
// more with no reader open. Each reader is opened as a user opens it: "Read"
// on the home shelf (the two books in turn), the workspace's reader button,
// the reader's first section shown, then the reader closed and the main
// window back on the home shelf. Each figure is taken once the windows have
// been left alone for QV_BENCH_SETTLE_MS (5 s by default).
// Beside each PSS figure, the anonymous memory of the same processes (their
// heaps, the script engine's, stacks): what the application itself holds.
// PSS also counts each process's share of the shared libraries' pages, and
// that share moves with every other program on the machine that maps the
// same libraries (another session of the application, a build's tools): on
// a shared machine the host's PSS can move by tens of MiB while its own
// memory stays the same.
//   run through bench/memory_cycle/run.sh
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { By, until } from 'selenium-webdriver';
import { findWindow, startApp } from './app_driver.mjs';

const runs = Number(process.env.QV_BENCH_RUNS ?? 1);
const SETTLE_MS = Number(process.env.QV_BENCH_SETTLE_MS ?? 5000);
const IDLE_MS = 30000;
const CYCLES = 10;
const BOUND_MS = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const mib = (kib) => (kib / 1024).toFixed(0);

const BOOKS = [
  { id: 'bench-book', title: 'Generated benchmark book' },
  { id: 'bench-book-2', title: 'Second benchmark book' },
];
const READER_BUTTON = 'button[title="Read the book beside the source in the reader window"]';

/** Parent pid of every process now running. */
function parents() {
  const out = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses: the fields follow the last ')'.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(Number(name), Number(fields[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return out;
}

/** The application's processes: the host (started by the driver, a sibling of this script) and every process under it. */
function appProcesses() {
  const parent = parents();
  const app = process.env.QV_APP;
  const host = [...parent.keys()].find((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`) === app && parent.get(parent.get(pid)) === process.ppid;
    } catch {
      return false;
    }
  });
  if (!host) throw new Error('the application process was not found');
  const all = [host];
  for (let i = 0; i < all.length; i++) for (const [pid, ppid] of parent) if (ppid === all[i]) all.push(pid);
  return { host, all };
}

/** The process's PSS and anonymous memory in KiB (0 for a process gone meanwhile). */
function usageKib(pid) {
  try {
    const lines = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n');
    const field = (name) => Number(lines.find((l) => l.startsWith(`${name}:`))?.split(/\s+/)[1] ?? 0);
    return { pss: field('Pss'), anon: field('Anonymous') };
  } catch {
    return { pss: 0, anon: 0 };
  }
}

function memory() {
  const { host, all } = appProcesses();
  const usage = all.map(usageKib);
  const sum = (key) => usage.reduce((total, u) => total + u[key], 0);
  return { total: sum('pss'), host: usage[0].pss, totalAnon: sum('anon'), hostAnon: usage[0].anon, processes: all.length };
}

/** Resolves once the reader in the current window has shown its first section. */
const SECTION_SHOWN = `const done = arguments[arguments.length - 1];
  (function poll() {
    if (performance.getEntriesByName('quorvelant:reader-section').length) done(true);
    else setTimeout(poll, 20);
  })();`;

const CLICK_READER_BUTTON = `const done = arguments[arguments.length - 1];
  (function wait() {
    const button = document.querySelector(${JSON.stringify(READER_BUTTON)});
    if (!button || button.disabled) return setTimeout(wait, 10);
    button.click();
    done(true);
  })();`;


async function homeShelf(driver) {
  await driver.wait(until.elementLocated(By.css('.book-card-title')), BOUND_MS);
}

/** One reader opened from the home shelf through the workspace, shown, closed; the main window back home. */
async function cycle(driver, main, book) {
  const card = await driver.wait(until.elementLocated(By.xpath(`//*[contains(@class, 'book-card-title') and text()=${JSON.stringify(book.title)}]`)), BOUND_MS);
  await driver.actions().move({ origin: card }).perform();
  await driver.executeScript(
    `const card = [...document.querySelectorAll('.book-card')].find((c) => c.querySelector('.book-card-title')?.textContent === arguments[0]);
     card.querySelector('.book-read-btn').click();`,
    book.title,
  );
  await driver.executeAsyncScript(CLICK_READER_BUTTON);
  const reader = await findWindow(driver, `reader-${book.id}`, BOUND_MS);
  await driver.executeAsyncScript(SECTION_SHOWN);
  await driver.switchTo().window(reader);
  await driver.close();
  await driver.switchTo().window(main);
  await driver.executeScript("[...document.querySelectorAll('.workspace-nav button')].at(-1).click();");
  await homeShelf(driver);
}

async function round() {
  const driver = await startApp(BOUND_MS);
  try {
    const main = await driver.getWindowHandle();
    await driver.executeScript("localStorage.setItem('qvl_onboarding_completed_v1', 'true'); localStorage.setItem('qvl_ui_language', 'en-US');");
    await driver.navigate().refresh();
    await homeShelf(driver);
    await sleep(SETTLE_MS);
    const out = { rest: memory() };
    for (let i = 1; i <= CYCLES; i++) {
      await cycle(driver, main, BOOKS[(i - 1) % BOOKS.length]);
      await sleep(SETTLE_MS);
      if (i === 1) out.one = memory();
    }
    out.ten = memory();
    await sleep(IDLE_MS);
    out.idle = memory();
    return out;
  } finally {
    await driver.quit();
  }
}

const rounds = [];
for (let i = 0; i < runs; i++) {
  const r = await round();
  rounds.push(r);
  const figure = (m) => `${mib(m.total)} (host ${mib(m.host)}; anonymous ${mib(m.totalAnon)}, host ${mib(m.hostAnon)})`;
  console.log(
    `round ${i + 1}: PSS MiB at rest ${figure(r.rest)}, after 1 reader ${figure(r.one)}, after ${CYCLES} ${figure(r.ten)}, ` +
      `${IDLE_MS / 1000} s later ${figure(r.idle)}; ${r.idle.processes} processes`,
  );
}
const m = (key, part) => median(rounds.map((r) => r[key][part]));
const PARTS = [
  ['total', 'every process, PSS'],
  ['host', 'host alone, PSS'],
  ['totalAnon', 'every process, anonymous'],
  ['hostAnon', 'host alone, anonymous'],
];
for (const [part, name] of PARTS) {
  const one = m('one', part);
  const ten = m('ten', part);
  const idle = m('idle', part);
  console.log(
    `${name}: at rest ${mib(m('rest', part))} MiB, after 1 reader ${mib(one)} MiB, ` +
      `after ${CYCLES} ${mib(ten)} MiB (${((ten / one - 1) * 100).toFixed(1)} %, goal <= 10 %), ` +
      `${IDLE_MS / 1000} s idle ${mib(idle)} MiB (${idle - ten >= 0 ? '+' : ''}${mib(idle - ten)} MiB, goal: no growth)`,
  );
}
