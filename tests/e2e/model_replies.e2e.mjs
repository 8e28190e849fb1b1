// What a real model sends, in the real application against the scripted model
// peer. A project whose model answers the map and the tiers with JSON of
// another shape: the notice above the workbench says so in a sentence or two,
// as a warning with the reply behind its details and a close button, and the
// workbench keeps its height at 1280×800 (in Chinese, English and German);
// opening the project again says so without sending those requests again.
// A tier the model did not write is called a fallback, with its failure, for
// as long as it shows (after Home and back, after a restart); a failure that
// may pass (a limit with a long wait) is asked again after a restart, one
// that will come back is not; a brief of another shape never replaces the
// model's earlier brief. A whole-book run shows each chapter done as soon as
// it is saved, while the next is still being written.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { PATIENCE_MS, bridgeOk, constantLines, filesOf, pageHelpers, reloadWith, recentProjects, screenshot, startScriptedSession, waitFor, writeProject } from './support.mjs';

const KEY = 'sk-e2e-model-replies-0001';
const FILES = { 'src/main.ts': 'main', 'src/loop.ts': 'loop', 'src/queue.ts': 'queue' };
const WRONG_SHAPE = { name: 'ledger', items: 'none', secret: 'raw reply words' };
const PROSE = 'Sure! Here is what I think about this project, in a few friendly words.';
// A brief of another form: none of its fields is one a brief has, so every field would take its default.
const BRIEF_OTHER = { project: 'ledger', overview: 'A ledger of another form.' };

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
  const tierRequests = (of) => peer.requests.filter((r) => r.of === of).length;
  const badge = () => driver.executeScript("return document.querySelector('.workbench-ai-badge')?.dataset.source ?? null");
  const idle = () => waitFor('the tiers generation over', async () => (await count('.workbench-ai-trigger:disabled')) === 0 && (await count('.workbench-ai-status')) === 0);
  const showTier = async (tier) => {
    await (await css(`.workbench-tab[data-tier="${tier}"]`)).click();
    await waitFor(`the ${tier} tier shown`, async () => (await count(`.workbench-tab[data-tier="${tier}"][aria-selected="true"]`)) === 1);
  };
  /** Home, then back to the project: the workbench is drawn anew. */
  const homeAndBack = async () => {
    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[0].click();
    await waitFor('home shown', async () => (await count('.unified-workbench')) === 0);
    await (await driver.findElements(By.css('.sidebar-nav .nav-item')))[1].click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), PATIENCE_MS);
  };

  const openProject = async (language) => {
    await reloadWith(driver, { language, storage: { 'quorvelant-recent-projects': recentProjects(project) } });
    await (await driver.wait(until.elementLocated(By.css(`.recent-project-chip[title="${project}"]`)), PATIENCE_MS)).click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), PATIENCE_MS);
    return driver.wait(until.elementLocated(By.css('.notice-dock > [data-testid="project-notice"]')), PATIENCE_MS);
  };

  before(async () => {
    project = writeProject(filesOf(FILES, (stem) => constantLines(stem, 30)), 'qv-replies-');
    session = await startScriptedSession({
      apiKey: KEY,
      projects: project,
      scenario: { map: WRONG_SHAPE, repBrief: BRIEF_OTHER, repParagraphs: PROSE, repTopics: PROSE },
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
    // Each tier is said with its own cause: the brief of another form, the paragraphs and topics of prose.
    const tiersSaid = await textOf('.workbench-ai-error');
    assert.match(tiersSaid, /精简描述 未能由 AI 生成，当前显示基础推导：回复的结构与要求不符（headline, functionalSummary, coreFunctions）（共发送 2 次请求）。请重试/);
    assert.match(tiersSaid, /3~5段透视 \/ 包含主题 未能由 AI 生成，当前显示基础推导：回复不是 JSON（共发送 2 次请求）。请重试/);
    // The brief of another form is no brief of the model's: called a fallback, never AI.
    assert.equal(await badge(), 'fallback');
    assert.equal(await textOf('.brief-tier .tier-pill'), '📋 结构化提炼');
    assert.equal(await count('.workbench-ai-badge.active'), 0);
    await screenshot(driver, 'model-replies-wrong-shape-zh');

    // The raw reply is there on request only; the notice closes.
    await (await css('[data-testid="project-notice"] .notice-toggle')).click();
    assert.match(await textOf('[data-testid="project-notice"] .notice-details'), /raw reply words/);
    // Opened details get the room to be read, and the view keeps its height.
    assert.ok((await heightOf('[data-testid="project-notice"] .notice-details')) > 60, `details ${await heightOf('[data-testid="project-notice"] .notice-details')} px`);
    assert.ok((await heightOf('.unified-workbench')) > 500);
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
    // The details say which fields did not fit, and how, in the interface language; no schema checker's English.
    await (await css('[data-testid="project-notice"] .notice-toggle')).click();
    const details = await textOf('[data-testid="project-notice"] .notice-details');
    assert.match(details, /^Felder, die nicht passten:\n\S+: (fehlt|leer)/);
    assert.match(details, /Die Antwort, wie sie ankam:/);
    assert.doesNotMatch(details, /Invalid input|expected|Required|received/);
    await screenshot(driver, 'model-replies-wrong-shape-details-de-DE');
    assert.equal(modelRequests(), sent);
    // Asked for: the tiers are sent again.
    await (await css('.workbench-ai-trigger')).click();
    await waitFor('the tiers asked again', async () => modelRequests() > sent);
  });

  it('a fallback tier is called one with its failure after Home and back and a restart; only an outage is asked again', async () => {
    await idle();
    // The brief and the paragraphs answer; the topics are limited for a day.
    peer.reset();
    peer.setScenario({ repBrief: undefined, repParagraphs: undefined, repTopics: undefined });
    peer.fault({ kind: 'repTopics', times: 99, fault: { status: 429, retryAfter: 86400, message: 'daily quota used up' } });
    await (await css('.workbench-ai-retry')).click();
    await waitFor('the brief written by the model', async () => (await badge()) === 'model');
    await idle();
    assert.match(await textOf('.brief-title'), /脚本模型精简描述/);
    assert.equal(await textOf('.brief-tier .tier-pill'), '✨ KI-Auszug');
    const limited = /^⚠️ Kernthemen konnten nicht von der KI geschrieben werden und zeigen die Schnellübersicht: Der Modelldienst .*24 Std\. zu warten – länger als die 60 s, die Quorvelant wartet: daily quota used up \(1 Anfrage gesendet\)\. Versuchen Sie es/;
    const saysTopics = async () => {
      await showTier('topics');
      assert.equal(await badge(), 'fallback');
      assert.equal(await textOf('.workbench-ai-badge'), '⚠️ Ersatz: Schnellübersicht');
    };
    await saysTopics();
    assert.match(await textOf('.workbench-ai-error'), limited);
    await screenshot(driver, 'model-replies-fallback-topics-de-DE');

    // Home and back: still the fallback and its failure, nothing asked again.
    let sent = modelRequests();
    await homeAndBack();
    await saysTopics();
    assert.match(await textOf('.workbench-ai-error'), limited);
    assert.equal(await count('.workbench-ai-retry'), 1);
    await screenshot(driver, 'model-replies-fallback-topics-home-and-back-de-DE');
    assert.equal(modelRequests(), sent);

    // A restart asks the limited topics again, and them alone.
    const topicsBefore = tierRequests('repTopics');
    await openProject('en-US');
    await waitFor('the topics asked again after the restart', async () => tierRequests('repTopics') > topicsBefore);
    await idle();
    assert.equal(modelRequests(), sent + 1);

    // A reply of another shape will come back the same: after a restart it is said, not asked again.
    peer.reset();
    peer.setScenario({ repBrief: undefined, repParagraphs: undefined, repTopics: WRONG_SHAPE });
    await (await css('.workbench-ai-retry')).click();
    await waitFor('the topics failed for their form', async () => /the expected form/.test((await textOf('.workbench-ai-error')) ?? ''));
    await idle();
    sent = modelRequests();
    await openProject('en-US');
    await showTier('topics');
    assert.equal(await badge(), 'fallback');
    assert.equal(await textOf('.workbench-ai-badge'), '⚠️ Fallback: quick outline');
    assert.match(await textOf('.workbench-ai-error'), /^⚠️ Core Topics could not be written by the AI and show the quick outline: The reply did not have the expected form \(topics\) \(2 requests sent\)\./);
    await screenshot(driver, 'model-replies-fallback-topics-restart-en-US');
    assert.equal(modelRequests(), sent);
  });

  it('a brief of another shape asked anew keeps the model’s earlier brief and says so', async () => {
    peer.setScenario({ repBrief: BRIEF_OTHER });
    await showTier('brief');
    const earlier = await textOf('.brief-title');
    await (await css('.workbench-ai-trigger')).click();
    await waitFor('the brief failed anew', async () => /could not be written anew/.test((await textOf('.workbench-ai-error')) ?? ''));
    await idle();
    assert.equal(await textOf('.brief-title'), earlier);
    assert.equal(await badge(), 'model');
    assert.match(await textOf('.workbench-ai-error'), /Brief could not be written anew by the AI; the earlier AI version is kept: The reply did not have the expected form \(headline, functionalSummary, coreFunctions\)/);
    assert.equal(await count('.workbench-ai-status'), 0);
    await screenshot(driver, 'model-replies-brief-kept-en-US');
  });

  it('a streamed overview whose stream closes without its end is marked cut off with a retry; one of markers or JSON alone is refused', async () => {
    peer.reset();
    peer.fault({ kind: 'comprehension', fault: { unfinished: true } });
    await showTier('brief');
    await (await css('.brief-overview-pill')).click();
    const saidOverview = async () => (await textOf('.brief-overview-error')) ?? '';
    await waitFor('the overview marked cut off', async () => /broke off before its end/.test(await saidOverview()));
    assert.match(await saidOverview(), /^⚠️ The reply broke off before its end: the service closed the stream without finishing it \(1 request sent\)\. Try again/);
    // What came stays on screen, above the mark.
    assert.ok(((await textOf('.brief-overview-text')) ?? '').trim().length > 0);
    await screenshot(driver, 'model-replies-overview-unfinished-en-US');

    for (const [reply, cause, name] of [
      ['### Purpose\n\n[FACT:src/main.ts:1-2]', /held only citation markers or headings, no prose \(1 request sent\)/, 'markers'],
      [JSON.stringify(WRONG_SHAPE), /was JSON data instead of the text asked for \(1 request sent\)/, 'json'],
    ]) {
      peer.fault({ kind: 'comprehension', fault: { text: reply } });
      await (await css('.brief-overview-error button')).click();
      await waitFor(`the overview of ${name} refused`, async () => cause.test(await saidOverview()));
      assert.equal(await count('.brief-overview-text'), 0);
      await screenshot(driver, `model-replies-overview-${name}-en-US`);
    }
    assert.equal(peer.requestsOf('comprehension').length, 3);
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
