// Shared helpers of the end-to-end suites: one WebDriver session on the real
// application, calls through the page's bridge, screenshots, a foreign page.
import { Builder } from 'selenium-webdriver';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const ORIGIN = 'quorvelant://app';

/** Starts the application under the driver; fails after `timeoutMs`. */
export async function startSession(timeoutMs = 30000) {
  const server = process.env.QV_WEBDRIVER_URL;
  const binary = process.env.QV_APP;
  if (!server || !binary) throw new Error('run through tests/e2e/run.sh');
  const caps = {
    browserName: 'quorvelant',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  };
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no WebDriver session within ${timeoutMs} ms`)), timeoutMs);
  });
  try {
    const driver = await Promise.race([
      new Builder().usingServer(server).withCapabilities(caps).build(),
      timeout,
    ]);
    await driver.manage().setTimeouts({ script: 15000 });
    return driver;
  } finally {
    clearTimeout(timer);
  }
}

/** Waits until the current page has rendered the user interface. */
export async function waitForApp(driver, timeoutMs = 15000) {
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

/** Saves a screenshot of the current window as an artifact. */
export async function screenshot(driver, name) {
  const dir = process.env.QV_E2E_ARTIFACTS ?? 'artifacts';
  mkdirSync(dir, { recursive: true });
  const png = await driver.takeScreenshot();
  writeFileSync(join(dir, `${name}.png`), png, 'base64');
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

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it gives a truthy value, which it returns. */
export async function waitFor(what, check, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
