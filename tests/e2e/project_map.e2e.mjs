// The project-map window in the real application against the scripted model
// peer: a fixture project with a book on disk; the map window is opened from
// the book's reader window and shows the stored heuristic map; "generate"
// replaces it with the model's map, an English interface translates it, and a
// module's chapter and code jumps reach the reader and code windows.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startScriptedPeer } from '../peers/index.mjs';
import { automation, bridgeCall, pageHelpers, screenshot, startSession, switchToLabel, useScriptedModel, waitFor, waitForApp, writeProject } from './support.mjs';

const KEY = 'sk-e2e-project-map-0001';
const BOOK_ID = 'e2e-map-book';
const FILES = ['src/main.ts', 'src/loop.ts', 'src/queue.ts'];

const functionLines = (stem) => `${Array.from({ length: 20 }, (_, i) => `export function ${stem}${i + 1}() { return ${i}; }`).join('\n')}\n`;
const writeFixture = () => writeProject(Object.fromEntries(FILES.map((path) => [path, functionLines(path.slice(4, -3))])), 'qv-map-');

/** The model's English for the Chinese texts of the peer's default map. */
const ENGLISH = [
  [/^模块 (\d)$/, 'Module $1'],
  [/^第 (\d) 个模块的职责。$/, 'What module $1 is responsible for.'],
  [/^把第 (\d) 件事单独放在一处。$/, 'Keeps concern $1 in one place.'],
  [/^模块 (\d) 只做一件事。$/, 'Module $1 does one thing.'],
  [/^职责 (\d)$/, 'Concern $1'],
  [/^读懂模块 (\d)$/, 'Understand module $1'],
  [/^入口层$/, 'Entry layer'],
  [/^核心层$/, 'Core layer'],
];
function toEnglish(value, key) {
  if (Array.isArray(value)) return value.map((entry) => toEnglish(entry, key));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, toEnglish(v, k)]));
  }
  if (typeof value !== 'string' || key === 'id' || !/[\u4e00-\u9fa5]/.test(value)) return value;
  for (const [pattern, english] of ENGLISH) if (pattern.test(value)) return value.replace(pattern, english);
  return 'A scripted project map.';
}
const translation = (request) => toEnglish(JSON.parse(request.user.slice(request.user.indexOf('\n\n') + 2)));

describe('project-map window', () => {
  let driver;
  let peer;
  let project;
  let bookPath;
  let configBefore;
  const mapLabel = `project-map-${BOOK_ID}`;

  const { text, clickInView: click } = pageHelpers(() => driver);
  const showWindow = (label) =>
    waitFor(`the ${label} window`, async () => {
      try {
        await switchToLabel(driver, label);
        return true;
      } catch {
        return false;
      }
    }, 15000);
  const theme = async (name) => {
    await click(`.theme-toggle-row .theme-toggle:nth-child(${name === 'dark' ? 1 : 2})`);
    await waitFor(`the ${name} theme`, async () =>
      (await driver.executeScript('return document.documentElement.getAttribute("data-theme")')) === name,
    );
  };

  before(async () => {
    project = writeFixture();
    peer = await startScriptedPeer({ scenario: { translation } });
    driver = await startSession();
    await waitForApp(driver);
    configBefore = await useScriptedModel(driver, peer, KEY);
    await driver.executeScript(
      "localStorage.setItem('qvl_ui_language', 'zh-CN'); localStorage.setItem('qvl_onboarding_completed_v1', 'true');",
    );

    // A book of the fixture project, and the heuristic map the host builds from its scan.
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    bookPath = join(info.booksDir, 'e2e-map', BOOK_ID);
    mkdirSync(bookPath, { recursive: true });
    const chapters = FILES.map((file, i) => ({
      id: `ch-${i + 1}`,
      order: i + 1,
      title: `第 ${i + 1} 章：${file}`,
      summary: `讲 ${file}。`,
      keyFiles: [file],
      dependsOn: [],
    }));
    writeFileSync(join(bookPath, 'outline.json'), JSON.stringify({ bookTitle: '队列之书', summary: '', chapters }));
    writeFileSync(join(bookPath, 'glossary.json'), JSON.stringify({ terms: [] }));
    writeFileSync(
      join(bookPath, 'meta.json'),
      JSON.stringify({ id: BOOK_ID, title: '队列之书', projectName: 'queue-fixture', sourcePath: project, status: 'completed', version: 1, updatedAt: '2026-12-14T10:00:00Z' }),
    );
    const scan = await bridgeCall(driver, 'scan_project_command', { sourcePath: project, excludedPaths: [] });
    assert.equal(scan.ok, true, JSON.stringify(scan));
    const built = await bridgeCall(driver, 'build_project_map_from_scan_command', { scan: scan.value });
    assert.equal(built.ok, true, JSON.stringify(built));
    await driver.navigate().refresh();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver && configBefore) await bridgeCall(driver, 'set_llm_config', { config: configBefore });
    if (driver) await driver.quit();
    if (peer) await peer.close();
    if (project) rmSync(project, { recursive: true, force: true });
    // Later suites of the same run share the books folder.
    if (bookPath) rmSync(bookPath, { recursive: true, force: true });
  });

  it('opens from the reader with the heuristic map, and "generate" shows and stores the model map', async () => {
    const opened = await automation(driver, 'openReaderWindow', { id: BOOK_ID, bookPath, title: '队列之书' });
    assert.equal(opened.ok, true, JSON.stringify(opened.value));
    await showWindow(`reader-${BOOK_ID}`);
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.xpath("//button[contains(., '项目地图')]")), 15000);
    await (await driver.findElement(By.xpath("//button[contains(., '项目地图')]"))).click();

    await showWindow(mapLabel);
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.pm-canvas')), 15000);
    assert.equal(await text('.project-map-source-label'), '来源：扫描启发式');
    assert.equal(await text('.reader-window-title h1'), 'queue-fixture');
    assert.equal(await text('.project-map-rebuild-btn'), 'AI 重新生成');
    await theme('dark');
    await screenshot(driver, 'project-map-heuristic-zh-dark');

    await click('.project-map-rebuild-btn');
    await waitFor('the model map', async () => (await text('.project-map-source-label')) === '来源：AI 深度解读', 30000);
    assert.equal(peer.requestsOf('map').length, 1);
    const titles = await driver.executeScript(
      "return [...document.querySelectorAll('.pm-band')].map((b) => [b.querySelector('.pm-band-name').textContent, [...b.querySelectorAll('.pm-node-title')].map((n) => n.textContent)])",
    );
    assert.deepEqual(titles, [
      ['入口层', ['模块 1']],
      ['核心层', ['模块 2', '模块 3']],
    ]);
    // Both copies are stored: the book's and the project's.
    const stored = JSON.parse(readFileSync(join(bookPath, 'project-map.json'), 'utf8'));
    assert.equal(stored.mapSource, 'ai');
    const forSource = await bridgeCall(driver, 'load_project_map_for_source_command', { sourcePath: project });
    assert.equal(forSource.value.mapSource, 'ai');

    await click('.pm-node[data-module="m2"]');
    await theme('light');
    await screenshot(driver, 'project-map-ai-zh-light');

    // The dependency diagram is drawn from the map's modules.
    await click('.pm-tab[data-tab="dependencies"]');
    await driver.wait(until.elementLocated(By.css('.pm-tab-body svg')), 20000);
    const labels = await driver.executeScript("return document.querySelector('.pm-tab-body svg').textContent");
    for (const title of ['模块 1', '模块 2', '模块 3']) assert.ok(labels.includes(title), labels);
    await driver.executeScript("document.querySelector('.pm-tabs').scrollIntoView()");
    await screenshot(driver, 'project-map-dependencies-zh-light');

    // A failed rebuild says so and keeps the map shown, marked as the earlier one.
    peer.fault({ kind: 'map', times: 5, fault: { status: 400, message: 'model refused the map' } });
    await click('.project-map-rebuild-btn');
    await driver.wait(until.elementLocated(By.css('.project-map-earlier-tag')), 30000);
    assert.match(await text('.error-banner'), /400|model refused the map/);
    assert.match(await text('.project-map-earlier-tag'), /^之前的地图（.+ 生成），本次生成失败$/);
    assert.equal(await text('.pm-node[data-module="m2"] .pm-node-title'), '模块 2');
    await driver.executeScript('window.scrollTo(0, 0)');
    await screenshot(driver, 'project-map-failed-build-zh-light');
  });

  it('sends a module chapter jump to the reader and a key-file jump to the code window', async () => {
    await switchToLabel(driver, `reader-${BOOK_ID}`);
    await driver.executeScript(`
      window.__navigations = [];
      window.__QUORVELANT_INTERNALS__.listen('quorvelant:reader-navigate', (e) => window.__navigations.push(e.payload));`);
    await showWindow(mapLabel);
    if ((await driver.findElements(By.css('.pm-node[data-module="m2"].is-selected'))).length === 0) {
      await click('.pm-node[data-module="m2"]');
    }
    await click('.pm-inspector-action');
    // The module's key file is the second chapter's.
    const stored = JSON.parse(readFileSync(join(bookPath, 'project-map.json'), 'utf8'));
    const keyFile = stored.modules.find((m) => m.id === 'm2').keyFiles[0];
    await switchToLabel(driver, `reader-${BOOK_ID}`);
    await waitFor('the chapter jump', async () => (await driver.executeScript('return window.__navigations.length')) > 0);
    assert.deepEqual(await driver.executeScript('return window.__navigations'), [
      { bookId: BOOK_ID, sectionId: `ch-${FILES.indexOf(keyFile) + 1}` },
    ]);

    await showWindow(mapLabel);
    await click('.pm-inspector-files .pm-file-link');
    await showWindow(`code-${BOOK_ID}`);
    const url = new URL(await driver.getCurrentUrl());
    assert.equal(url.searchParams.get('view'), 'code');
    assert.equal(url.searchParams.get('filePath'), keyFile);
    assert.equal(url.searchParams.get('startLine'), '1');
    assert.equal(url.searchParams.get('sourcePath'), project);
    await driver.close();
  });

  it('under an English interface offers to translate the Chinese map and shows the translation', async () => {
    await showWindow(mapLabel);
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'en-US')");
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.project-map-translate-btn')), 15000);
    assert.equal(await text('.project-map-source-label'), 'Source: AI Architecture InsightsMap in Chinese');
    assert.equal(await text('.project-map-translate-btn'), '🌐 Translate to English');
    await theme('dark');
    await screenshot(driver, 'project-map-mismatch-en-dark');

    await click('.project-map-translate-btn');
    await waitFor('the translated map', async () => (await driver.findElements(By.css('.project-map-translate-btn'))).length === 0, 30000);
    assert.equal(peer.requestsOf('translation').length, 1);
    const titles = await driver.executeScript(
      "return [...document.querySelectorAll('.pm-node-title')].map((n) => n.textContent)",
    );
    assert.deepEqual(titles, ['Module 1', 'Module 2', 'Module 3']);
    const stored = JSON.parse(readFileSync(join(bookPath, 'project-map.json'), 'utf8'));
    assert.equal(stored.language, 'en-US');
    await click('.pm-node[data-module="m1"]');
    await click('.pm-step-head');
    await screenshot(driver, 'project-map-translated-en-dark');
    await theme('light');
    await screenshot(driver, 'project-map-translated-en-light');
    await driver.executeScript("localStorage.setItem('qvl_ui_language', 'zh-CN')");
  });
});
