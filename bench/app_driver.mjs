// What the drivers of the application's benchmarks share: a WebDriver session
// of the real application and finding one of its windows by its label.
// bench_app_drive copies this file beside the driver it runs.
import { Builder } from 'selenium-webdriver';

/** A session of the application named by QV_APP, through the WebDriver at QV_WEBDRIVER_URL. */
export async function startApp(boundMs) {
  const driver = await new Builder()
    .usingServer(process.env.QV_WEBDRIVER_URL)
    .withCapabilities({ browserName: 'quorvelant', 'webkitgtk:browserOptions': { binary: process.env.QV_APP, args: ['--automation'] } })
    .build();
  await driver.manage().setTimeouts({ script: boundMs });
  return driver;
}

/** Switches to the window whose label is `label` and answers its handle, within `boundMs`. */
export async function findWindow(driver, label, boundMs) {
  const deadline = Date.now() + boundMs;
  while (Date.now() < deadline) {
    for (const handle of await driver.getAllWindowHandles()) {
      try {
        await driver.switchTo().window(handle);
        const here = await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
        if (here === label) return handle;
      } catch {
        // A window that closed meanwhile.
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`no window ${label} within ${boundMs} ms`);
}
