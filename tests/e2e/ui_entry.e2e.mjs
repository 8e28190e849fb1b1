// The interface's entry inside the real application: the stored theme and
// language apply at start-up, the switches work, and each combination is
// captured as a screenshot.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, startSession, waitForApp } from './support.mjs';

describe('interface entry in the application', () => {
  let driver;

  before(async () => {
    driver = await startSession();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  async function reloadWith(theme, language) {
    await driver.executeScript(
      "localStorage.setItem('quorvelant-theme', arguments[0]); localStorage.setItem('qvl_ui_language', arguments[1]); localStorage.setItem('qvl_onboarding_completed_v1', 'true');",
      theme,
      language,
    );
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(async () => driver.executeScript("return !!document.querySelector('.brand-tagline')"), 10000);
  }

  const text = (selector) => driver.executeScript('return document.querySelector(arguments[0]).textContent', selector);

  for (const [language, theme, tagline] of [
    ['zh-CN', 'dark', 'AI 架构洞察与体系化成书引擎'],
    ['zh-CN', 'light', 'AI 架构洞察与体系化成书引擎'],
    ['en-US', 'dark', 'AI Architectural Insight & Systematic Book Engine'],
    ['en-US', 'light', 'AI Architectural Insight & Systematic Book Engine'],
  ]) {
    it(`starts in ${language} with the ${theme} theme`, async () => {
      await reloadWith(theme, language);
      assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), theme);
      assert.equal(await driver.executeScript('return document.documentElement.lang'), language);
      assert.equal(await text('.brand-tagline'), tagline);
      const page = await driver.executeScript(
        "return getComputedStyle(document.documentElement).getPropertyValue('--bg-page').trim()",
      );
      assert.equal(page, theme === 'dark' ? '#090d16' : '#f4f6fb');
      await screenshot(driver, `ui-entry-${language}-${theme}`);
    });
  }

  it('opens the main window on the home view with the shelf', async () => {
    await reloadWith('dark', 'en-US');
    await driver.wait(async () => driver.executeScript("return document.querySelectorAll('.book-card').length > 0"), 10000);
    assert.equal(await driver.executeScript("return !!document.querySelector('.book-card.sample-card')"), true);
    assert.match(await text('.nav-item.active'), /Home/);
  });

  it('switches theme and language from the frame and keeps them', async () => {
    await reloadWith('dark', 'en-US');
    await driver.executeScript("document.querySelectorAll('.theme-toggle')[1].click()");
    await driver.wait(async () => (await driver.executeScript("return document.documentElement.getAttribute('data-theme')")) === 'light');
    await driver.executeScript("document.querySelector('.language-toggle-btn').click()");
    await driver.wait(async () => driver.executeScript("return document.querySelectorAll('.language-toggle-option').length === 10"), 5000);
    await driver.executeScript(
      "[...document.querySelectorAll('.language-toggle-option')].find((o) => o.textContent.includes('日本語')).click()",
    );
    await driver.wait(async () => (await driver.executeScript('return document.documentElement.lang')) === 'ja-JP', 5000);
    await driver.navigate().refresh();
    await waitForApp(driver);
    assert.equal(await driver.executeScript("return localStorage.getItem('qvl_ui_language')"), 'ja-JP');
    assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), 'light');
    assert.equal(await text('.language-toggle-name'), '日本語');
  });
});
