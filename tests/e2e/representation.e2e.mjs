// The model-built tiers in the real application against the scripted model
// peer (provider "custom" on 127.0.0.1): a fixture project opened from the
// recent list turns its brief, paragraphs and topics model-built by itself,
// its anchors lead to the cited lines, a follow-up question streams its
// answer, and opening the project again uses the cache without any call.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { By, until } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import { bridgeCall, countElements, pageHelpers, recentProjects, reloadWith, screenshot, sleep, startSession, waitFor, waitForApp, windowHandles, writeProject } from './support.mjs';

const KEY = 'sk-e2e-representation-0001';
const PROJECT = {
  'README.md': '# Ledger API\n\nA ledger service that keeps every transfer balanced.\n',
  'src/main.ts': Array.from({ length: 20 }, (_, i) => `export const step${i + 1} = ${i + 1};`).join('\n'),
  'src/state/store.ts': 'export const store = new Map<string, number>();\n',
  'src/core/engine.ts': 'export class Engine {\n  post() {}\n}\n',
};

describe('model-built representation', () => {
  let driver;
  let peer;
  let project;
  let configBefore;

  const { css, text: textOf } = pageHelpers(() => driver);
  const tab = async (tier) => (await css(`.workbench-tab[data-tier="${tier}"]`)).click();

  async function openFromRecents(language = 'zh-CN', theme = 'dark') {
    await reloadWith(driver, { language, theme, storage: { 'quorvelant-recent-projects': recentProjects(project) } });
    await driver.wait(until.elementLocated(By.css(`.recent-project-chip[title="${project}"]`)), 15000);
    await (await css(`.recent-project-chip[title="${project}"]`)).click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), 20000);
  }

  before(async () => {
    project = writeProject(PROJECT, 'qv-rep-');
    peer = await startScriptedPeer();
    driver = await startSession();
    await waitForApp(driver);
    configBefore = (await bridgeCall(driver, 'get_llm_config')).value;
    const config = {
      activeProviderId: 'custom',
      providers: { custom: { providerId: 'custom', apiKey: KEY, baseUrl: `${peer.url}/v1`, model: 'deepseek-chat', customModels: [] } },
    };
    const saved = await bridgeCall(driver, 'set_llm_config', { config });
    assert.equal(saved.ok, true, JSON.stringify(saved));
  });

  after(async () => {
    // Later suites of the same run share the settings file: leave it as found.
    if (driver && configBefore) await bridgeCall(driver, 'set_llm_config', { config: configBefore });
    if (driver) await driver.quit();
    if (peer) await peer.close();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  it('turns the tiers model-built by itself, anchors lead to the cited lines, and a follow-up streams its answer', async () => {
    await openFromRecents();
    await waitFor('the model-built badge', async () => (await countElements(driver, '.workbench-ai-badge.active')) === 1, 30000);
    assert.match(await textOf('.brief-title'), / · 脚本模型精简描述$/);
    assert.deepEqual(
      ['repBrief', 'repParagraphs', 'repTopics'].map((kind) => peer.requestsOf(kind).length),
      [1, 1, 1],
    );
    assert.match(peer.requestsOf('repBrief')[0].user, /### 源码文件: src\/main\.ts \(20 行\)/);
    await screenshot(driver, 'representation-brief-model-dark-zh');

    await tab('paragraphs');
    await driver.wait(until.elementLocated(By.css('.tier-anchor')), 10000);
    assert.match(await textOf('.tier-reading-head h2'), /模型透视 1/);
    await (await css('.tier-anchor')).click();
    await waitFor('3 anchored rows', async () => (await countElements(driver, '.source-line.highlighted')) === 3, 15000);
    assert.equal(await textOf('.workbench-source-tab'), 'src/main.ts');
    // A citation inside the model's text is a fact link to its own lines.
    const cite = await css('.tier-markdown button.fact-link');
    assert.equal(await cite.getText(), '📎 src/main.ts:4-6');
    await cite.click();
    const highlightedLines = () =>
      driver.executeScript("return [...document.querySelectorAll('.source-line.highlighted')].map((row) => row.dataset.line).join(',')");
    await waitFor('the cited lines 4-6', async () => (await highlightedLines()) === '4,5,6', 15000);
    await screenshot(driver, 'representation-fact-link-dark-zh');

    // Every piece after the first waits for the test to let it go.
    peer.fault({ kind: 'followUp', fault: { chunks: ['锁在存储层，', '由引擎串行写入，', '所以无需额外加锁。'], gate: true } });
    const field = await css('.tier-follow-up-row input');
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', field);
    await field.sendKeys('锁在哪里？');
    await (await css('.tier-follow-up-row .btn-primary')).click();
    // The first piece shows before the last has been sent.
    await waitFor('the first streamed piece', async () => (await textOf('.tier-follow-up-answer')) === '锁在存储层，', 15000);
    peer.release();
    peer.release();
    await waitFor('the whole answer', async () => (await textOf('.tier-follow-up-answer')) === '锁在存储层，由引擎串行写入，所以无需额外加锁。', 15000);
    assert.match(peer.requestsOf('followUp')[0].user, /### 工程师深度追问\n锁在哪里？/);
    await screenshot(driver, 'representation-follow-up-dark-zh');
  });

  it('opening the unchanged project again shows the cached tiers without a model call', async () => {
    const before = peer.requests.length;
    await openFromRecents('en-US', 'light');
    await waitFor('the model-built badge', async () => (await countElements(driver, '.workbench-ai-badge.active')) === 1, 10000);
    assert.match(await textOf('.brief-title'), / · 脚本模型精简描述$/);
    // The cached tiers are shown, so the decision not to ask the model has
    // been made; a quiet second shows that no request follows it anyway.
    await sleep(1000);
    // Only the representation is asked of the cache (the project map has calls of its own).
    assert.deepEqual(peer.requests.slice(before).map((r) => r.of).filter((kind) => kind.startsWith('rep')), []);
    assert.equal(await textOf('.workbench-ai-badge'), '✨ AI Deep Insight');
    await screenshot(driver, 'representation-brief-model-light-en');
    await tab('paragraphs');
    await driver.wait(until.elementLocated(By.css('.tier-markdown button.fact-link')), 10000);
    await driver.executeScript("document.querySelector('.tier-markdown').scrollIntoView({ block: 'center' })");
    await screenshot(driver, 'representation-fact-link-light-en');
  });

  it('opens the paragraphs in a window of their own, which navigates to cited lines and closes', async () => {
    await tab('paragraphs');
    const main = await driver.getWindowHandle();
    await (await css('.tier-open-standalone')).click();
    await waitFor('the representation window', async () => {
      for (const handle of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(handle);
        const label = await driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
        if (typeof label === 'string' && label.startsWith('rep-paragraphs-')) return true;
      }
      await driver.switchTo().window(main);
      return false;
    }, 20000);
    await driver.wait(until.elementLocated(By.css('.representation-window .tier-anchor')), 20000);
    // The window shows the tiers of its own scan, with no window button of its own.
    assert.equal(await countElements(driver, '.tier-open-standalone'), 0);
    await (await css('.tier-anchor')).click();
    await waitFor('the cited lines in the window', async () => (await countElements(driver, '.source-line.highlighted')) > 0, 15000);
    assert.match(await textOf('.workbench-anchor-indicator'), /^Anchored to lines \d+–\d+$/);
    await screenshot(driver, 'representation-window-light-en');
    await driver.close();
    await driver.switchTo().window(main);
    await waitFor('the window to be gone', async () => (await windowHandles(driver)).length === 1, 10000);
  });
});
