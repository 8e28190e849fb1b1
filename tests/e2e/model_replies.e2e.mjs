// What a real model sends, in the real application against the scripted model
// peer. A project whose model answers the map and the tiers with JSON of
// another shape: the notice above the workbench says so in a sentence or two,
// as a warning with the reply behind its details and a close button, and the
// workbench keeps its height at 1280×800 (in Chinese, English and German);
// opening the project again says so without sending those requests again. A whole-book
// run shows each chapter done as soon as it is saved, while the next is
// still being written.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { PATIENCE_MS, bridgeOk, constantLines, filesOf, pageHelpers, reloadWith, recentProjects, screenshot, startScriptedSession, waitFor, writeProject } from './support.mjs';

const KEY = 'sk-e2e-model-replies-0001';
const FILES = { 'src/main.ts': 'main', 'src/loop.ts': 'loop', 'src/queue.ts': 'queue' };
const WRONG_SHAPE = { name: 'ledger', items: 'none', secret: 'raw reply words' };
const PROSE = 'Sure! Here is what I think about this project, in a few friendly words.';

describe('replies of the wrong form', () => {
  let session;
  let driver;
  let peer;
  let project;
  let mainHandle;

  const { css, count } = pageHelpers(() => driver);
  const textOf = (selector) => driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? null', selector);
  const heightOf = (selector) => driver.executeScript('return document.querySelector(arguments[0])?.getBoundingClientRect().height ?? 0', selector);
  const modelRequests = () => peer.requests.filter((r) => ['map', 'repBrief', 'repParagraphs', 'repTopics'].includes(r.of)).length;

  const openProject = async (language) => {
    await reloadWith(driver, { language, storage: { 'quorvelant-recent-projects': recentProjects(project) } });
    await (await driver.wait(until.elementLocated(By.css(`.recent-project-chip[title="${project}"]`)), PATIENCE_MS)).click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), PATIENCE_MS);
    return driver.wait(until.elementLocated(By.css('.page > [data-testid="project-notice"]')), PATIENCE_MS);
  };

  before(async () => {
    project = writeProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-replies-');
    session = await startScriptedSession({
      apiKey: KEY,
      projects: project,
      scenario: { map: WRONG_SHAPE, repBrief: PROSE, repParagraphs: PROSE, repTopics: PROSE },
    });
    ({ driver, peer, mainHandle } = session);
    await driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  after(() => session?.end());

  it('a map and tiers of another shape leave the workbench usable, the notice short, a warning and closable', async () => {
    const notice = await openProject('zh-CN');
    await waitFor('the tiers failure in the AI bar', async () => (await count('.workbench-ai-error')) === 1);
    assert.equal(await notice.getAttribute('data-tone'), 'warning');
    const said = await textOf('[data-testid="project-notice"] .notice-text');
    assert.match(said, /AI 项目地图生成失败：回复的结构与要求不符（overview, layers, modules, …）（共发送 2 次请求）。已改用启发式项目地图/);
    assert.ok(said.length < 300, said);
    assert.ok(!said.includes('raw reply words'), said);
    // The workbench keeps its height below the notice: tiers, tabs and the book tier are in reach.
    assert.ok((await heightOf('.unified-workbench')) > 500, `workbench ${await heightOf('.unified-workbench')} px`);
    assert.ok((await heightOf('[data-testid="project-notice"]')) < 160, `notice ${await heightOf('[data-testid="project-notice"]')} px`);
    assert.match(await textOf('.workbench-ai-error'), /回复不是 JSON/);
    await screenshot(driver, 'model-replies-wrong-shape-zh');

    // The raw reply is there on request only; the notice closes.
    await (await css('[data-testid="project-notice"] .notice-toggle')).click();
    assert.match(await textOf('[data-testid="project-notice"] .notice-details'), /raw reply words/);
    assert.ok((await heightOf('[data-testid="project-notice"]')) < 160);
    await screenshot(driver, 'model-replies-wrong-shape-details-zh');
    await (await css('[data-testid="project-notice"] .notice-close')).click();
    await waitFor('the notice closed', async () => (await count('[data-testid="project-notice"]')) === 0);
    await (await css('.workbench-tab[data-tier="book"]')).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-tier"]')), PATIENCE_MS);
  });

  it('opening the project again says the failures again without sending their requests', async () => {
    const sent = modelRequests();
    for (const [language, again] of [['en-US', /This is what the last attempt gave/], ['de-DE', /das Modell wird erst wieder gefragt/]]) {
      const notice = await openProject(language);
      assert.equal(await notice.getAttribute('data-tone'), 'warning');
      assert.match(await textOf('[data-testid="project-notice"] .notice-text'), again);
      await waitFor('the earlier tiers failure', async () => (await count('.workbench-ai-error')) === 1);
      assert.ok((await heightOf('.unified-workbench')) > 500);
      await screenshot(driver, `model-replies-wrong-shape-again-${language}`);
    }
    assert.equal(modelRequests(), sent);
    // Asked for: the tiers are sent again.
    await (await css('.workbench-ai-trigger')).click();
    await waitFor('the tiers asked again', async () => modelRequests() > sent);
  });

  it('a run shows each chapter done as soon as it is saved, while the next is being written', async () => {
    peer.reset();
    const chapters = Object.keys(FILES).map((path, i) => ({
      id: `ch-${i + 1}`,
      order: i + 1,
      title: `第 ${i + 1} 章：${path}`,
      summary: `第 ${i + 1} 章讲解 ${path}。`,
      keyFiles: [path],
      dependsOn: [],
    }));
    const meta = { id: 'e2e-replies-run', title: '逐章之书', projectName: 'fixture', sourcePath: project, status: 'draft', bookLanguage: 'zh-CN', chapterCount: 3 };
    await bridgeOk(driver, 'save_book_outline_command', { sourcePath: project, meta, outline: { bookTitle: meta.title, summary: '测试书。', chapters }, glossary: { terms: [] } });
    await reloadWith(driver, { language: 'zh-CN' });
    await (await driver.wait(until.elementLocated(By.xpath("//*[contains(concat(' ', normalize-space(@class), ' '), ' book-card ')][.//*[text()='逐章之书']]")), PATIENCE_MS)).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="book-workspace"]')), PATIENCE_MS);

    // Chapters 2 and 3 are held at the model until released.
    for (const order of [2, 3]) peer.fault({ kind: 'chapter', match: `章节：第 ${order} 章`, fault: { hold: true } });
    const statuses = () =>
      driver.executeScript("return [...document.querySelectorAll('.workspace-chapter-list .badge')].map((badge) => badge.dataset.status).join(',')");
    await (await css('.workspace-actions .btn-primary')).click();
    await waitFor('chapter 1 done while chapter 2 is written', async () => (await statuses()) === 'done,current,pending');
    await driver.executeScript("document.querySelector('.workspace-chapters').scrollIntoView({ block: 'center' })");
    await screenshot(driver, 'model-replies-chapter-1-done');
    peer.release();
    await waitFor('chapter 2 done while chapter 3 is written', async () => (await statuses()) === 'done,done,current');
    assert.equal(await count('.global-pipeline-banner'), 1);
    await driver.executeScript("document.querySelector('.workspace-chapters').scrollIntoView({ block: 'center' })");
    await screenshot(driver, 'model-replies-chapter-2-done');
    peer.release();
    await waitFor('the book complete', async () => (await count('.workspace-chapters .status-done')) === 1);
    assert.equal(await statuses(), 'done,done,done');
    await driver.switchTo().window(mainHandle);
  });
});
