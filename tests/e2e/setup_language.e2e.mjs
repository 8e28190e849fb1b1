// The views a new user meets first, in English and in German on a fresh
// start: the quickstart guide, the home page and every settings tab. Each
// must speak the chosen language only: no Chinese, Japanese or Korean
// character may show outside the language menu (which names every language
// in its own script). In Spanish and Russian, at the window's smallest size,
// the guide names the sample by its own title and no settings tab breaks its
// words over two lines.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { By, until } from 'selenium-webdriver';
import { PATIENCE_MS, cjkTexts, openSettingsTab, screenshot, startSession, waitFor, waitForApp, waitForSettledPage } from './support.mjs';

const TABS = ['model', 'account', 'storage', 'feedback'];

describe('first views in English and German', () => {
  let driver;

  before(async () => {
    driver = await startSession();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  for (const [code, short] of [
    ['en-US', 'en'],
    ['de-DE', 'de'],
  ]) {
    it(`${code}: the guide, the home page and every settings tab speak ${code} only`, async () => {
      // A fresh start in this language: the guide opens by itself.
      await driver.executeScript(
        "localStorage.clear(); sessionStorage.clear(); localStorage.setItem('qvl_ui_language', arguments[0]);",
        code,
      );
      await driver.navigate().refresh();
      await waitForApp(driver);
      await driver.wait(until.elementLocated(By.css('.onboarding-modal-card')), 10000);
      // Every view is looked at before the suite says which ones failed.
      const problems = {};
      const check = async (view) => {
        const found = await cjkTexts(driver);
        if (found.length) problems[view] = found;
      };
      await check('guide');
      await screenshot(driver, `setup-${short}-guide`);

      await driver.findElement(By.css('.onboarding-close-btn')).click();
      await waitFor('the guide to close', async () => (await driver.findElements(By.css('.onboarding-modal-card'))).length === 0);
      await check('home');
      await screenshot(driver, `setup-${short}-home`);

      for (const tab of TABS) {
        await openSettingsTab(driver, tab);
        await waitFor(`the ${tab} tab`, async () =>
          driver.executeScript(
            "return document.querySelector('.settings-nav-tab.active')?.getAttribute('data-tab') === arguments[0]",
            tab,
          ),
        );
        // The tab's own requests (configuration, account state, folders) have
        // answered and what they brought is drawn.
        await waitForSettledPage(driver);
        await check(`settings ${tab}`);
        await screenshot(driver, `setup-${short}-settings-${tab}`);
      }
      assert.deepEqual(problems, {});
    });
  }

  it('es-ES and ru-RU at 1000×700: the guide names the sample in the language, and every settings tab keeps to one line', async () => {
    await driver.manage().window().setRect({ width: 1000, height: 700 });
    await waitFor('the window size', async () => (await driver.executeScript('return window.innerWidth')) <= 1000);
    try {
      for (const [code, short] of [
        ['es-ES', 'es'],
        ['ru-RU', 'ru'],
      ]) {
        await driver.executeScript("localStorage.clear(); sessionStorage.clear(); localStorage.setItem('qvl_ui_language', arguments[0]);", code);
        await driver.navigate().refresh();
        await waitForApp(driver);
        await driver.wait(until.elementLocated(By.css('.onboarding-sample-title')), 10000);
        const title = JSON.parse(readFileSync(new URL(`../../ui/src/locales/${code}/onboarding.json`, import.meta.url), 'utf8')).sampleTitle;
        await waitFor(`the sample's title in ${code}`, async () => (await driver.findElement(By.css('.onboarding-sample-title')).getText()) === title);
        await (await driver.wait(until.elementLocated(By.css('.onboarding-close-btn')), PATIENCE_MS)).click();
        await waitFor('the guide to close', async () => (await driver.findElements(By.css('.onboarding-modal-card'))).length === 0);
        await openSettingsTab(driver, 'model');
        await waitForSettledPage(driver);
        // Each label's text lies on one line box.
        const lines = await driver.executeScript(`
          return [...document.querySelectorAll('.settings-nav-tab')].map((tab) => {
            const range = document.createRange();
            range.selectNodeContents(tab.querySelector('span'));
            return [tab.textContent.trim(), new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
          });`);
        assert.equal(lines.length, TABS.length);
        assert.deepEqual(lines.filter(([, count]) => count !== 1), [], code);
        await screenshot(driver, `setup-${short}-settings-tabs-1000x700`);
      }
    } finally {
      await driver.manage().window().setRect({ width: 1280, height: 800 });
    }
  });
});
