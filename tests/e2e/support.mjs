// Shared helpers of the end-to-end suites: one WebDriver session on the real
// application, calls through the page's bridge, screenshots, a foreign page.
import assert from 'node:assert/strict';
import { Builder, By, WebElementPromise, until } from 'selenium-webdriver';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { startScriptedPeer } from '../peers/index.mjs';

export const ORIGIN = 'quorvelant://app';

/**
 * The least bound of every wait of the suites. A step that takes a moment on
 * a quiet machine can take half a minute on one whose every core runs several
 * jobs; a page that never gets there still fails its test within a minute or
 * two. Every wait ends as soon as its condition holds, so a fast machine
 * waits no longer: a bound a suite passes below this one is raised to it.
 */
export const PATIENCE_MS = 60000;

/** The application's settings.json under the run's XDG_CONFIG_HOME. */
export const settingsFile = () => join(process.env.XDG_CONFIG_HOME, 'com.quorvelant.app', 'settings.json');

export const readSettings = () => JSON.parse(readFileSync(settingsFile(), 'utf8'));

/** Changes settings.json in place (created as the application creates it), for a start that reads it. */
export function editSettings(change) {
  mkdirSync(join(settingsFile(), '..'), { recursive: true, mode: 0o700 });
  const settings = existsSync(settingsFile()) ? readSettings() : {};
  change(settings);
  writeFileSync(settingsFile(), JSON.stringify(settings, null, 2), { mode: 0o600 });
}

/**
 * Starts the application under the driver (or, given the address of a
 * driver attached to a running application, a session of that one); fails
 * after `timeoutMs`.
 */
export async function startSession(timeoutMs = 2 * PATIENCE_MS, attachedServer = null) {
  const server = attachedServer ?? process.env.QV_WEBDRIVER_URL;
  const binary = process.env.QV_APP;
  if (!server || !binary) throw new Error('run through tests/e2e/run.sh');
  const caps = attachedServer
    ? { browserName: 'quorvelant' }
    : { browserName: 'quorvelant', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } };
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no WebDriver session within ${timeoutMs} ms`)), timeoutMs);
  });
  try {
    const driver = await Promise.race([
      new Builder().usingServer(server).withCapabilities(caps).build(),
      timeout,
    ]);
    // A script waits on the host (an export prints a whole book): on a machine
    // with two cores, or a busy one, that takes well over 15 s.
    await driver.manage().setTimeouts({ script: 2 * PATIENCE_MS });
    patientLookups(driver);
    // QV_E2E_TRACE=1 logs every driver command slower than 150 ms, to find where a suite waits.
    if (process.env.QV_E2E_TRACE) {
      const execute = driver.execute.bind(driver);
      driver.execute = async (command) => {
        const t0 = Date.now();
        try {
          return await execute(command);
        } finally {
          const ms = Date.now() - t0;
          const params = JSON.stringify(command.getParameters()).slice(0, 160);
          if (ms > 150) console.error(`[trace] ${command.getName()} ${ms} ms ${params}`);
        }
      };
    }
    return driver;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Lookups and waits that hold on a busy machine:
 * - A lookup of one element waits (up to PATIENCE_MS) for the element: a
 *   lookup right after a click or a key finds what the action brings once it
 *   is there. (A lookup of all matching elements answers at once: an empty
 *   list is an answer.)
 * - WebKitWebDriver fails a lookup with a stale-element error when a node it
 *   matched is detached by a re-render before its handle is made. Such a
 *   lookup says nothing about the page, so it is simply asked again.
 * - `driver.wait` gets at least PATIENCE_MS.
 */
function patientLookups(driver) {
  const retrying =
    (lookup, { untilFound }) =>
    async (...args) => {
      const deadline = Date.now() + PATIENCE_MS;
      for (let attempt = 1; ; attempt++) {
        try {
          return await lookup(...args);
        } catch (error) {
          const stale = error?.name === 'StaleElementReferenceError' && attempt < 20;
          const missing = untilFound && error?.name === 'NoSuchElementError' && Date.now() < deadline;
          if (!stale && !missing) throw error;
          await sleep(missing ? 50 : 25);
        }
      }
    };
  const findElements = retrying(driver.findElements.bind(driver), { untilFound: false });
  const findElement = retrying(driver.findElement.bind(driver), { untilFound: true });
  driver.findElements = findElements;
  driver.findElement = (locator) => new WebElementPromise(driver, findElement(locator));
  const wait = driver.wait.bind(driver);
  driver.wait = (condition, timeout, ...rest) => wait(condition, Math.max(timeout ?? 0, PATIENCE_MS), ...rest);
}

/**
 * Waits until the current page has rendered the user interface. A start on a
 * busy two-core machine can take well over 15 s, so the bound is generous: it
 * only matters when the page never comes.
 */
export async function waitForApp(driver, timeoutMs = PATIENCE_MS) {
  await driver.wait(
    async () =>
      driver.executeScript(
        "return document.readyState === 'complete' && !!document.getElementById('root') && document.getElementById('root').childElementCount > 0",
      ),
    timeoutMs,
  );
}

/**
 * Calls a command or shell operation through the page's bridge and returns
 * {ok, value} (value is the rejection for a failure).
 */
export async function bridgeCall(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const shell = window.__QUORVELANT_INTERNALS__;
     if (!shell) { done({ ok: false, value: 'no bridge' }); return; }
     shell.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (value) => done({ ok: false, value: String(value) }));`,
    cmd,
    args,
  );
}

/**
 * Runs an async function body in the page, with the automation handle as `qv`
 * and the extra arguments as `args`; resolves to {ok, value} (value is the
 * error's message for a failure, with its name).
 */
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const qv = window.__QUORVELANT_AUTOMATION__;
     (async (...args) => { ${body} })(...args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, value: String(error && error.message ? error.message : error), name: error && error.name }));`,
    ...args,
  );
}

/** bridgeCall that must succeed; returns the reply's value. */
export async function bridgeOk(driver, cmd, args = {}) {
  const reply = await bridgeCall(driver, cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply.value)}`);
  return reply.value;
}

/**
 * Makes a scripted model peer the active "custom" provider; answers the model
 * settings it replaced, which a suite puts back when it ends (later suites of
 * the same run share the settings file).
 */
export async function useScriptedModel(driver, peer, apiKey) {
  const before = await bridgeOk(driver, 'get_llm_config');
  const config = {
    activeProviderId: 'custom',
    providers: { custom: { providerId: 'custom', apiKey, baseUrl: `${peer.url}/v1`, model: 'deepseek-chat', customModels: [] } },
  };
  await bridgeOk(driver, 'set_llm_config', { config });
  return before;
}

/**
 * The application against a scripted model peer started with `scenario`, in
 * Chinese without the guide and with `projects` (a folder or a list) as the
 * recent projects; answers {driver, peer, mainHandle, end}. `end` puts back
 * the model settings it replaced, from the main window (later suites of the
 * same run share the settings file), then ends the session and the peer and
 * removes the project folders, whatever the step before did. A start that
 * fails ends what it had begun.
 */
export async function startScriptedSession({ apiKey, scenario, projects }) {
  const session = { driver: null, peer: null, mainHandle: null };
  let configBefore = null;
  session.end = async () => {
    try {
      if (session.driver && configBefore) {
        await session.driver.switchTo().window(session.mainHandle);
        await bridgeOk(session.driver, 'set_llm_config', { config: configBefore });
      }
    } finally {
      try {
        if (session.driver) await session.driver.quit();
      } finally {
        if (session.peer) await session.peer.close();
        for (const root of [projects].flat()) if (root) rmSync(root, { recursive: true, force: true });
      }
    }
  };
  try {
    session.peer = await startScriptedPeer({ scenario });
    session.driver = await startSession();
    session.mainHandle = await session.driver.getWindowHandle();
    await waitForApp(session.driver);
    configBefore = await useScriptedModel(session.driver, session.peer, apiKey);
    await withRecentProject(session.driver, projects);
  } catch (error) {
    await session.end().catch(() => undefined);
    throw error;
  }
  return session;
}

/** Runs a function of the page's automation handle and waits for its promise. */
export async function automation(driver, name, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [name, args, patience] = [arguments[0], arguments[1], arguments[2]];
     const start = Date.now();
     (function attempt() {
       const handle = window.__QUORVELANT_AUTOMATION__;
       if (!handle || !handle[name]) {
         if (Date.now() - start > patience) { done({ ok: false, value: 'no automation handle' }); return; }
         setTimeout(attempt, 50);
         return;
       }
       Promise.resolve(handle[name](...args)).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, value: String(error) }));
     })();`,
    name,
    args,
    PATIENCE_MS,
  );
}

/**
 * Stores interface preferences and reloads the page with them: the language,
 * the theme when given, the first-run guide completed (or, with `guide:
 * 'show'`, not yet), and any further local-storage entries.
 */
export async function reloadWith(driver, { language, theme, guide = 'done', storage = {} } = {}) {
  const entries = {
    ...(language ? { qvl_ui_language: language } : {}),
    ...(theme ? { 'quorvelant-theme': theme } : {}),
    qvl_onboarding_completed_v1: guide === 'done' ? 'true' : null,
    ...storage,
  };
  await driver.executeScript(
    'for (const [key, value] of Object.entries(arguments[0])) value === null ? localStorage.removeItem(key) : localStorage.setItem(key, value);',
    entries,
  );
  await driver.navigate().refresh();
  await waitForApp(driver);
}

/** Starts the application and reloads it with these preferences (see `reloadWith`); answers the driver and the main window's handle. */
export async function startApp(preferences) {
  const driver = await startSession();
  const mainHandle = await driver.getWindowHandle();
  await waitForApp(driver);
  await reloadWith(driver, preferences);
  return { driver, mainHandle };
}

/**
 * The small page helpers of the suites, for the driver a suite's `before`
 * starts (read when a helper runs).
 */
export function pageHelpers(currentDriver) {
  const css = (selector) => currentDriver().findElement(By.css(selector));
  return {
    css,
    count: (selector) => countElements(currentDriver(), selector),
    /**
     * Clicks an element from the page, once it is there: no pointer rests on
     * it, so no native tooltip stops a screenshot.
     */
    click: (selector) =>
      waitFor(selector, () =>
        currentDriver().executeScript(
          'const el = document.querySelector(arguments[0]); if (!el) return false; el.click(); return true;',
          selector,
        ),
      ),
    /** Scrolls an element to the middle of its scrolling parents and clicks it with the pointer. */
    clickInView: async (selector) => {
      const element = await css(selector);
      await currentDriver().executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
      await element.click();
    },
    /** The first button whose text holds `text`, once it is there. */
    button: (text) =>
      currentDriver().wait(
        until.elementLocated(By.xpath(`//button[contains(normalize-space(.), ${JSON.stringify(text)})]`)),
        PATIENCE_MS,
        `no button "${text}"`,
      ),
    /** An element's text, or null when there is none. */
    text: (selector) => currentDriver().executeScript('return document.querySelector(arguments[0])?.textContent ?? null', selector),
  };
}

/**
 * The model's outline of a book for the scripted peer: one chapter a key file,
 * "第 N 章：{subject} N", and one glossary term.
 */
export function bookOutline(title, files, { subject = '机制', summary = '一本关于调度循环的测试书。', term } = {}) {
  return {
    bookTitle: title,
    summary,
    chapters: files.map((file, i) => ({
      id: `ch-${i + 1}`,
      order: i + 1,
      title: `第 ${i + 1} 章：${subject} ${i + 1}`,
      summary: `第 ${i + 1} 章讲解${subject} ${i + 1}。`,
      keyFiles: [file],
      dependsOn: [],
    })),
    glossary: {
      terms: [term ?? { term: '调度循环', definition: '反复取任务执行的循环。', plainExplanation: '像传送带。', firstChapterId: '1' }],
    },
  };
}

/** A source text of `count` numbered constants named after `stem`, one a line. */
export const constantLines = (stem, count) =>
  `${Array.from({ length: count }, (_, i) => `export const ${stem}${i + 1} = ${i + 1};`).join('\n')}\n`;

/** Each file's stem turned into its text: {path: stem} to {path: text(stem)}. */
export const filesOf = (stems, text) => Object.fromEntries(Object.entries(stems).map(([path, stem]) => [path, text(stem)]));

/** A project folder in the temporary folder holding these files ({relative path: content}). */
export function writeProject(files, prefix = 'qv-project-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  for (const [path, content] of Object.entries(files)) {
    mkdirSync(join(root, path, '..'), { recursive: true });
    writeFileSync(join(root, path), content);
  }
  return root;
}

/**
 * A project as writeProject makes it, under Git with every file in one commit;
 * `git` runs a command in it, apart from the user's own Git settings.
 */
export function writeGitProject(files, prefix) {
  const root = writeProject(files, prefix);
  const git = (...args) =>
    execFileSync('git', ['-c', 'user.name=e2e', '-c', 'user.email=e2e@example.invalid', ...args], {
      cwd: root,
      env: { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' },
    });
  git('init', '-q');
  git('add', '-A');
  git('commit', '-qm', 'base');
  return { root, git };
}

/** The interface in Chinese, with the first-run guide already completed (takes effect on the next load). */
export async function preferChineseWithoutGuide(driver) {
  await driver.executeScript(
    "localStorage.setItem('qvl_ui_language', 'zh-CN'); localStorage.setItem('qvl_onboarding_completed_v1', 'true');",
  );
}

/** Shows a tab of the main window's settings view through the sidebar. */
export async function openSettingsTab(driver, tab) {
  const selector = `.settings-nav-tab[data-tab="${tab}"]`;
  await driver.wait(until.elementLocated(By.css('.sidebar-nav .nav-item')));
  await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[2].click();
  await driver.wait(until.elementLocated(By.css(selector)));
  await (await driver.findElement(By.css(selector))).click();
}

/**
 * Saves a screenshot of the current window as an artifact. WebKitWebDriver
 * never answers a screenshot of a page whose document is no taller than the
 * window, so such a page gets a 1-pixel spacer just below the fold while the
 * picture is taken. The screenshot also waits for the page's next painted
 * frame, which a page with nothing left to change (no animation, no timer; a
 * finished or failed run, say) may never paint on a busy machine: a 1-pixel
 * mark in the bottom-right corner fades between 0 and 1 % opacity meanwhile,
 * which keeps frames coming and leaves the picture as it is. Answers the
 * picture (base64 PNG).
 */
export async function screenshot(driver, name) {
  const dir = process.env.QV_E2E_ARTIFACTS ?? 'artifacts';
  mkdirSync(dir, { recursive: true });
  await driver.executeScript(
    `const tick = document.createElement('div');
     tick.id = 'qv-e2e-screenshot-tick';
     tick.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;background:#000;opacity:0;pointer-events:none;z-index:2147483647;';
     document.body.appendChild(tick);
     tick.animate([{ opacity: 0 }, { opacity: 0.01 }], { duration: 200, iterations: Infinity, direction: 'alternate' });
     if (document.documentElement.scrollHeight > window.innerHeight) return;
     const spacer = document.createElement('div');
     spacer.id = 'qv-e2e-screenshot-spacer';
     spacer.style.cssText = 'position:absolute;top:100%;left:0;width:1px;height:1px;';
     document.body.appendChild(spacer);`,
  );
  try {
    const png = await driver.takeScreenshot();
    writeFileSync(join(dir, `${name}.png`), png, 'base64');
    return png;
  } finally {
    await driver.executeScript(
      "for (const id of ['qv-e2e-screenshot-tick', 'qv-e2e-screenshot-spacer']) document.getElementById(id)?.remove();",
    );
  }
}

/**
 * The pixels of a screenshot (base64 PNG, 8 bits a channel, RGB or RGBA, not
 * interlaced, as the driver takes them): its size and the [r, g, b] at a point.
 */
export function decodePng(base64) {
  const data = Buffer.from(base64, 'base64');
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  for (let at = 8; at < data.length; ) {
    const length = data.readUInt32BE(at);
    const type = data.toString('ascii', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(body[8] === 8 && channels && body[12] === 0, 'a PNG of 8-bit RGB or RGBA, not interlaced');
    } else if (type === 'IDAT') compressed.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const row = y * (stride + 1) + 1;
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const corner = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const guess = left + up - corner;
      const paeth =
        Math.abs(guess - left) <= Math.abs(guess - up) && Math.abs(guess - left) <= Math.abs(guess - corner)
          ? left
          : Math.abs(guess - up) <= Math.abs(guess - corner)
            ? up
            : corner;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      pixels[y * stride + i] = (raw[row + i] + predicted) & 0xff;
    }
  }
  return { width, height, at: (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)] };
}

/**
 * The handles of the application's windows, leaving out the hidden page it
 * makes ahead of time for the next reader window; the current window stays
 * current (when it is still open).
 */
export async function windowHandles(driver) {
  const current = await driver.getWindowHandle().catch(() => null);
  const out = [];
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const label = await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
    // A hidden page still loading has no label yet, but its address says what it is.
    const url = await driver.getCurrentUrl().catch(() => '');
    const spare = (typeof label === 'string' && label.startsWith('spare-')) || /[?&]view=spare(&|$)/.test(url);
    if (!spare) out.push(handle);
  }
  if (current) await driver.switchTo().window(current).catch(() => undefined);
  return out;
}

/**
 * The hidden page the application made ahead of time for the next reader
 * window, once `condition` (a script's expression, run in that page) holds in
 * it: its handle, the driver switched to it; null (and the driver on the last
 * window looked at) while there is none.
 */
export async function sparePageWhere(driver, condition = 'true') {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const found = await driver.executeScript(
      `return (window.__QUORVELANT_INTERNALS__?.windowLabel ?? '').startsWith('spare-') && (${condition})`,
    );
    if (found) return handle;
  }
  return null;
}

/** Switches to the window whose page reports this label. */
export async function switchToLabel(driver, label) {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const here = await driver.executeScript(
      'return window.__QUORVELANT_INTERNALS__ ? window.__QUORVELANT_INTERNALS__.windowLabel : null',
    );
    if (here === label) return handle;
  }
  throw new Error(`no window labelled ${label}`);
}

/** A page on 127.0.0.1 that is not part of the application. */
export async function startForeignServer() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>foreign</title><p id="foreign">not the application</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

/**
 * A listener on 127.0.0.1 that notes every connection and request made to it
 * (`seen()`); what a page must never reach points here.
 */
export async function startListener() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>listener</title><p id="listener">reached</p>');
  });
  server.on('connection', () => seen.push('(connection)'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    seen: () => [...seen],
    close: () => new Promise((r) => server.close(r)),
  };
}

/**
 * Makes the system's web browser, for the application started after this
 * call, a script that only notes the addresses it is given (`opened()`).
 */
export function recordingBrowser() {
  const work = mkdtempSync(join(tmpdir(), 'qv-e2e-browser-'));
  const log = join(work, 'opened.log');
  const script = join(work, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const apps = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  const entry = join(apps, 'qv-e2e-web-browser.desktop');
  writeFileSync(
    entry,
    `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  const mimeapps = join(process.env.XDG_CONFIG_HOME, 'mimeapps.list');
  writeFileSync(
    mimeapps,
    '[Default Applications]\nx-scheme-handler/http=qv-e2e-web-browser.desktop\nx-scheme-handler/https=qv-e2e-web-browser.desktop\n',
  );
  return {
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => {
      for (const path of [entry, mimeapps, work]) rmSync(path, { recursive: true, force: true });
    },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Counts the elements matching a selector inside the page in one step, so a
 * page that re-renders meanwhile never leaves the driver holding stale
 * element handles.
 */
export async function countElements(driver, selector) {
  return driver.executeScript('return document.querySelectorAll(arguments[0]).length', selector);
}

/**
 * Polls `check` until it gives a truthy value, which it returns, for at least
 * PATIENCE_MS. An element that went stale while the page re-rendered counts
 * as "not yet".
 */
export async function waitFor(what, check, timeoutMs = PATIENCE_MS) {
  const deadline = Date.now() + Math.max(timeoutMs, PATIENCE_MS);
  for (;;) {
    let value;
    try {
      value = await check();
    } catch (error) {
      if (error?.name !== 'StaleElementReferenceError') throw error;
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/**
 * Waits until the current page has settled: every call it made to the host
 * has its answer, no animation that ends is still running, and nothing on the
 * page has changed for `stillMs` since. For a look at a whole view (its
 * texts, a screenshot) once its data has arrived and been drawn, however long
 * that takes on a busy machine.
 */
export async function waitForSettledPage(driver, stillMs = 300) {
  const settled = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [still, bound] = [arguments[0], arguments[1]];
     const start = Date.now();
     let changed = Date.now();
     const observer = new MutationObserver(() => (changed = Date.now()));
     observer.observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
     const busy = () => {
       const calls = window.__QUORVELANT_AUTOMATION__?.hostCallsInFlight;
       const animating = document.getAnimations().some(
         (a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity,
       );
       if (!calls || calls() > 0 || animating) changed = Date.now();
       return Date.now() - changed < still;
     };
     (function check() {
       if (!busy() || Date.now() - start > bound) {
         observer.disconnect();
         done(!busy());
         return;
       }
       setTimeout(check, 50);
     })();`,
    stillMs,
    PATIENCE_MS,
  );
  if (!settled) throw new Error(`the page did not settle within ${PATIENCE_MS} ms`);
}

/** Waits until a window with this label exists and switches to it. */
export async function switchToNewLabel(driver, label, timeoutMs = PATIENCE_MS) {
  const from = await driver.getWindowHandle();
  await waitFor(
    `the window ${label}`,
    async () => {
      try {
        await switchToLabel(driver, label);
        return true;
      } catch {
        await driver.switchTo().window(from);
        return false;
      }
    },
    timeoutMs,
  );
}

/**
 * Opens (or brings forward) a book's reader window from the main window,
 * switches to it and waits for its contents.
 */
export async function openReaderWindow(driver, mainHandle, book, label = `reader-${book.id}`) {
  await driver.switchTo().window(mainHandle);
  const opened = await automation(driver, 'openReaderWindow', book);
  assert.equal(opened.ok, true, JSON.stringify(opened.value));
  await switchToNewLabel(driver, label);
  await waitForApp(driver);
  await waitFor('the contents', async () => (await countElements(driver, '.reader-toc-entry')) > 0);
}

/**
 * Waits for the notice that follows every scan of a project: once the scan has
 * shown the workbench, the project map is built in the background and its
 * notice (or the one asking for a model) comes over the window's bottom right
 * corner, where a click aimed before it came would land on it.
 */
export async function waitForScanNotice(driver, timeoutMs = PATIENCE_MS) {
  await driver.wait(until.elementLocated(By.css('.notice-dock > [data-testid="project-notice"]')), timeoutMs);
}

/** The recent-project list holding these folders, the first listed first. */
export const recentProjects = (...paths) =>
  JSON.stringify(paths.flat().map((path) => ({ path, name: 'fixture', lastOpenedAt: '2026-01-01T00:00:00Z', kind: 'local' })));

/**
 * A Chinese interface without the guide, with `project` as the one recent
 * project (or a list of them, the first listed first); reloads the page.
 */
export async function withRecentProject(driver, project) {
  await reloadWith(driver, { language: 'zh-CN', storage: { 'quorvelant-recent-projects': recentProjects(project) } });
}

/**
 * Opens a recent project from the home page (the first listed, or the one at
 * `path`) and shows its book tier once the notice after the scan has come.
 */
export async function openRecentBookTier(driver, path) {
  await (await driver.findElement(By.css('.sidebar-nav .nav-item'))).click();
  const chip = path ? `.recent-project-chip[title="${path}"]` : '.recent-project-chip';
  await (await driver.wait(until.elementLocated(By.css(chip)))).click();
  await driver.wait(until.elementLocated(By.css('.workbench-tab[data-tier="book"]')));
  await waitForScanNotice(driver);
  await (await driver.findElement(By.css('.workbench-tab[data-tier="book"]'))).click();
  await driver.wait(until.elementLocated(By.css('[data-testid="book-tier"]')));
}

/**
 * The steps the reader suites share. The session starts in a suite's
 * `before`, so the driver and the main window's handle are read when a step
 * runs.
 */
export function readerSteps(currentDriver, currentMainHandle) {
  const active = () =>
    currentDriver().executeScript(
      "return document.querySelector('.reader-toc-entry.active')?.getAttribute('data-section-id')",
    );
  return {
    /** The id of the section the contents mark as shown. */
    active,
    async chooseSection(id) {
      await currentDriver().findElement(By.css(`.reader-toc-entry[data-section-id="${id}"]`)).click();
      await waitFor(`section ${id}`, async () => (await active()) === id);
    },
    async closeReader() {
      await currentDriver().close();
      await currentDriver().switchTo().window(currentMainHandle());
    },
    /**
     * A screenshot with the pointer resting on plain text. WebKitWebDriver cannot take one while a
     * native tooltip shows, so elements with a title are clicked from the page, never by the pointer.
     */
    async shot(name) {
      const driver = currentDriver();
      await driver.actions().move({ origin: await driver.findElement(By.css('.reader-toc-entry.active')) }).perform();
      await screenshot(driver, name);
    },
  };
}

/**
 * Visible texts, titles, placeholders and labels holding CJK characters,
 * outside the language menu (which names every language in its own script)
 * and outside the elements `skip` selects (text the model or a book wrote).
 */
export async function cjkTexts(driver, skip = '') {
  return driver.executeScript(
    `const CJK = /[\\u3040-\\u30ff\\u3400-\\u9fff\\uac00-\\ud7af\\uff00-\\uffef\\u3000-\\u303f]/;
    const skipped = '.language-toggle-wrapper, script, style' + (arguments[0] ? ', ' + arguments[0] : '');
    const skip = (el) => el.closest(skipped);
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!el || skip(el) || !el.getClientRects().length) continue;
      if (CJK.test(node.textContent)) found.push(el.className + ': ' + node.textContent.trim().slice(0, 80));
    }
    for (const el of document.body.querySelectorAll('[title], [placeholder], [aria-label]')) {
      if (skip(el)) continue;
      for (const name of ['title', 'placeholder', 'aria-label']) {
        const value = el.getAttribute(name);
        if (value && CJK.test(value)) found.push(el.className + ' @' + name + ': ' + value.slice(0, 80));
      }
    }
    if (CJK.test(document.title)) found.push('document.title: ' + document.title);
    return found;`,
    skip,
  );
}

/**
 * The application this suite started (found by its program and the suite's
 * own XDG_CONFIG_HOME) and its web processes: their process ids.
 */
export function appProcesses() {
  const mine = `XDG_CONFIG_HOME=${process.env.XDG_CONFIG_HOME}`;
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  const read = (pid, file) => {
    try {
      return readFileSync(`/proc/${pid}/${file}`, 'latin1');
    } catch {
      return '';
    }
  };
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
  const stat = (pid) => {
    const text = read(pid, 'stat');
    const close = text.lastIndexOf(')');
    return { comm: text.slice(text.indexOf('(') + 1, close), ppid: text.slice(close + 2).split(' ')[1] };
  };
  const matching = new Set(
    pids.filter((pid) => {
      if (!read(pid, 'cmdline').split('\0')[0].endsWith('/quorvelant')) return false;
      return read(pid, 'environ').split('\0').includes(mine);
    }),
  );
  // A process the application has just forked to start another (a web
  // process, git) holds its program and environment until it runs the new
  // one: only a process whose parent is not the application is the application.
  const apps = [...matching].filter((pid) => !matching.has(stat(pid).ppid));
  assert.equal(apps.length, 1, 'the application of this suite runs once');
  // Its web processes are its children, or, sandboxed, its children's.
  const parents = new Map(pids.map((pid) => [pid, stat(pid).ppid]));
  const underApp = (pid) => {
    for (let at = parents.get(pid), depth = 0; at && depth < 4; at = parents.get(at), depth++) if (apps.includes(at)) return true;
    return false;
  };
  const web = pids.filter((pid) => stat(pid).comm.startsWith('WebKitWebProces') && underApp(pid));
  return { app: Number(apps[0]), web: web.map(Number) };
}

/** How many web processes the application of this suite runs now. */
export const appWebProcessCount = () => appProcesses().web.length;

/** A free port on 127.0.0.1. */
async function freePort() {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/**
 * A driver session attached to the application this suite runs, through a
 * driver of its own that connects to the application's inspector server.
 * A session ends with the pages it drove when their web process ends, and
 * the driver that started the application then ends it: an application the
 * suite starts itself (see startOwnApp) outlives that, and a new session
 * attaches to it. Answers the driver; its `quit` ends the session and that driver.
 */
export async function attachSession() {
  const { app } = appProcesses();
  const environ = readFileSync(`/proc/${app}/environ`, 'latin1').split('\0');
  const target = environ.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.slice('WEBKIT_INSPECTOR_SERVER='.length);
  assert.ok(target, 'the application listens for a driver');
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', `--target=${target}`], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitFor('the attached driver', async () => {
      try {
        return (await fetch(`${url}/status`)).ok;
      } catch {
        return false;
      }
    });
    const driver = await startSession(2 * PATIENCE_MS, url);
    const quit = driver.quit.bind(driver);
    driver.quit = async () => {
      try {
        await quit();
      } finally {
        child.kill();
      }
    };
    return driver;
  } catch (error) {
    child.kill();
    throw error;
  }
}

/**
 * Starts the application as the suite's own child, waiting for a driver
 * (see attachSession), with the suite's environment; answers the child
 * process, which the suite kills when it ends.
 */
export async function startOwnApp() {
  const port = await freePort();
  const env = { ...process.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}`, TMPDIR: process.env.QV_E2E_TMPDIR ?? tmpdir() };
  return spawn(process.env.QV_APP, ['--automation'], { env, stdio: 'ignore' });
}

// Page-side expressions, for the window suites, of what a window shows of
// each chapter of its book by chapter id: the main window's chapter list
// (its "current" chapter is the one being written), the reader's contents,
// and the chapters the reader warns the source changed under.
export const MAIN_CHAPTER_STATUSES = `Object.fromEntries(
  [...document.querySelectorAll('.workspace-chapter-list li[data-chapter-id]')].map((li) => {
    const s = li.querySelector('.badge')?.dataset.status;
    return [li.dataset.chapterId, s === 'current' ? 'writing' : s];
  }))`;
export const READER_CHAPTER_STATUSES = `Object.fromEntries(
  [...document.querySelectorAll('.reader-toc-entry[data-status]')].map((b) => [b.dataset.sectionId, b.dataset.status]))`;
export const READER_CHANGED_CHAPTERS = `[...document.querySelectorAll('.reader-toc-entry[data-status]')]
  .filter((b) => b.dataset.sourceChanged === 'true').map((b) => b.dataset.sectionId)`;

/**
 * A scripted session (see startScriptedSession) with a book of three chapters
 * planned from a project of `files` (each a module of twelve constant lines),
 * its outline confirmed from the project's book tier, and its reader open.
 * Answers {session, driver, peer, mainHandle, readerHandle, project, book}.
 */
export async function startBookWithReader({ apiKey, title, files, prefix }) {
  const project = writeProject(filesOf(Object.fromEntries(files.map((f) => [f, f.slice(4, -3)])), (stem) => constantLines(stem, 12)), prefix);
  const session = await startScriptedSession({ apiKey, scenario: { outline: bookOutline(title, files, { subject: '模块' }) }, projects: [project] });
  const { driver, peer, mainHandle } = session;
  const click = async (selector) => (await driver.wait(until.elementLocated(By.css(selector)), 20000)).click();
  await openRecentBookTier(driver, project);
  await click('[data-book-tab="generate"]');
  await click('.generation-start');
  await click('.outline-confirm');
  await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"] .workspace-chapter-list')), 20000);
  const book = (await bridgeCall(driver, 'list_books_command')).value.find((b) => b.title === title);
  await openReaderWindow(driver, mainHandle, book);
  return { session, driver, peer, mainHandle, readerHandle: await driver.getWindowHandle(), project, book };
}
