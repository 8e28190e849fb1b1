// The entry page in a plain browser: stored theme and language, the switches,
// persistence across reloads, and screenshots of each theme and language.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ARTIFACTS, launchChromium, screenshot, serveDist } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openEntry({ theme, language, locale = 'en-US', query = '', firstRun = false, ready = '.brand-name' }) {
  const context = await browser.newContext({ locale, viewport: { width: 1280, height: 800 } });
  // Every wait of a page ends as soon as its condition holds; the bound only
  // matters when it never does, and a loaded machine needs more than the
  // library's half minute.
  context.setDefaultTimeout(60000);
  await context.addInitScript(
    ([storedTheme, storedLanguage, guideDone]) => {
      if (sessionStorage.getItem('qv-seeded')) return;
      sessionStorage.setItem('qv-seeded', '1');
      if (storedTheme) localStorage.setItem('quorvelant-theme', storedTheme);
      if (storedLanguage) localStorage.setItem('qvl_ui_language', storedLanguage);
      if (guideDone) localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    },
    [theme ?? null, language ?? null, !firstRun],
  );
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${server.url}/index.html${query}`);
  await page.waitForSelector(ready);
  return { context, page, errors };
}

describe('entry page in a plain browser', () => {
  for (const [language, theme, tagline, activeLabel] of [
    ['zh-CN', 'dark', 'AI 架构洞察与体系化成书引擎', '深色'],
    ['zh-CN', 'light', 'AI 架构洞察与体系化成书引擎', '浅色'],
    ['en-US', 'dark', 'AI Architectural Insight & Systematic Book Engine', 'Dark'],
    ['en-US', 'light', 'AI Architectural Insight & Systematic Book Engine', 'Light'],
  ]) {
    it(`renders in ${language}, ${theme}`, async () => {
      const { context, page, errors } = await openEntry({ theme, language });
      assert.equal(await page.getAttribute('html', 'data-theme'), theme);
      assert.equal(await page.getAttribute('html', 'lang'), language);
      assert.equal(await page.textContent('.brand-tagline'), tagline);
      assert.equal(await page.textContent('.theme-toggle.active'), activeLabel);
      const background = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--bg-page').trim());
      assert.equal(background, theme === 'dark' ? '#090d16' : '#f4f6fb');
      await screenshot(page, `entry-${language}-${theme}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('starts dark in the browser language when nothing is stored', async () => {
    const { context, page } = await openEntry({ locale: 'ja-JP' });
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await page.textContent('.language-toggle-name'), '日本語');
    await context.close();
  });

  it('switches theme and language and keeps both after a reload', async () => {
    const { context, page } = await openEntry({ theme: 'dark', language: 'zh-CN' });
    await page.click('.theme-toggle:not(.active)');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await page.click('.language-toggle-btn');
    await page.locator('.language-toggle-option').first().waitFor();
    assert.equal(await page.locator('.language-toggle-option').count(), 10);
    await page.click('.language-toggle-option:has-text("Deutsch")');
    await page.waitForFunction(() => document.documentElement.lang === 'de-DE');
    await page.locator('.language-toggle-dropdown').waitFor({ state: 'detached' });
    await page.reload();
    await page.waitForSelector('.brand-name');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    assert.equal(await page.textContent('.language-toggle-name'), 'Deutsch');
    assert.equal(await page.textContent('.theme-toggle.active'), 'Hell');
    await context.close();
  });

  it('a first run shows the guide over the home view; the sample book opens the sample project', async () => {
    const { context, page, errors } = await openEntry({ theme: 'dark', language: 'zh-CN', firstRun: true });
    await page.waitForSelector('.onboarding-modal-card');
    await page.waitForSelector('.book-card.sample-card');
    await screenshot(page, 'guide-zh-CN-dark');
    await page.click('.sample-read-cta-btn');
    await page.locator('.onboarding-overlay').waitFor({ state: 'detached' });
    await page.locator('.nav-item.active', { hasText: '项目工作台' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qvl_onboarding_completed_v1')), 'true');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('the home view shows the shelf and the home page', async () => {
    const { context, page, errors } = await openEntry({ theme: 'light', language: 'en-US' });
    await page.waitForSelector('.book-card.sample-card');
    await page.waitForFunction(() => document.querySelectorAll('.book-card').length >= 2);
    assert.equal(await page.locator('.book-card').count(), 2);
    await page.click('.rep-tab-btn:has-text("Book")');
    await page.click('.mockup-fact-box');
    await page.waitForSelector('.mockup-code-line.active-target');
    await page.screenshot({ path: join(ARTIFACTS, 'home-en-US-light-full.png'), fullPage: true });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('a reader window address renders the reader window', async () => {
    const { context, page, errors } = await openEntry({
      query: '?view=reader&bookId=b&bookPath=p',
      ready: '.reader-window',
    });
    assert.equal(await page.locator('.app-shell').count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
