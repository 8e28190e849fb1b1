// Opening a project in the real application: a fixture folder through the
// home page's button and the system folder dialog (its path typed as a user
// types it), a fixture folder from the recent list, and a clone
// from our Git server on 127.0.0.1 through the open-and-clone dialog, both
// landing in the project workbench with its brief, paragraphs and topics
// beside the source; a clone that fails shows the host's message and leaves
// no folder behind.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startGitPeer } from '../peers/index.mjs';
import {
  PATIENCE_MS,
  bridgeCall,
  countElements,
  pageHelpers,
  recentProjects,
  reloadWith,
  screenshot,
  startSession,
  waitFor,
  waitForApp,
  waitForScanNotice,
  waitForSettledPage,
  writeProject,
} from './support.mjs';

const MAIN_LINES = Array.from({ length: 60 }, (_, i) =>
  i === 0 ? 'export function bootstrapLedger(port: number) {' : `  const step${i} = "<step ${i}>"; // starts part ${i}`,
);

const PROJECT = {
  'README.md': '# Ledger API\n\nA ledger service that keeps every transfer balanced and audited.\n',
  'package.json': '{ "name": "ledger-api", "description": "Double-entry bookkeeping over HTTP" }\n',
  'src/main.ts': `${MAIN_LINES.join('\n')}\n}\n`,
  'src/commands/transfer.ts': 'export class TransferCommand {\n  run() {}\n}\n',
  'src/services/ledger.ts': 'export class LedgerService {\n  post() {}\n}\n',
  'src/state/store.ts': 'export const store = new Map<string, number>();\n',
  'src/errors/guard.ts': 'export function guard(ok: boolean) {\n  if (!ok) throw new Error("refused");\n}\n',
  'src/types.ts': 'export interface Entry {\n  debit: number;\n  credit: number;\n}\n',
};

describe('opening a project', () => {
  let driver;
  let peer;
  let project;
  let cloneParent;

  const { css, text: textOf, button } = pageHelpers(() => driver);
  const tab = async (tier) => (await css(`.workbench-tab[data-tier="${tier}"]`)).click();

  const showHome = ({ language, theme, recents = recentProjects(project) }) =>
    reloadWith(driver, { language, theme, storage: { 'quorvelant-recent-projects': recents } });

  async function openFixtureFromRecents() {
    await driver.wait(until.elementLocated(By.css(`.recent-project-chip[title="${project}"]`)), 10000);
    await (await css(`.recent-project-chip[title="${project}"]`)).click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')));
    // The brief takes its name from the README once the manifests are read.
    await waitFor('the README title in the brief', async () => (await textOf('.brief-title')).startsWith('Ledger API'));
    // The notice after the scan comes over the corner: a click aimed there
    // before it came would land on it.
    await waitForScanNotice(driver);
  }

  async function openCloneDialog() {
    // The hero still moves while the shelf and the recent list load, so a
    // click can land beside the button on a loaded machine: click until the
    // dialog shows.
    await waitFor(
      'the open-and-clone dialog',
      async () => {
        if ((await countElements(driver, '.open-project-modal')) === 0) await (await button('克隆 Git 仓库')).click();
        return (await countElements(driver, '.open-project-modal')) > 0;
      },
      20000,
    );
  }

  async function anchorFirstParagraph() {
    await tab('paragraphs');
    await (await css('.tier-anchor')).click();
    await driver.wait(until.elementLocated(By.css('.workbench-anchor-indicator')), 10000);
    await waitFor('35 anchored rows', async () => (await countElements(driver, '.source-line.highlighted')) === 35, 15000);
  }

  // Every item shown in each bar sits on one line: their vertical middles agree.
  async function oneRowEach(...bars) {
    for (const bar of bars) {
      const items = await driver.executeScript(
        `return [...document.querySelector(arguments[0]).children].filter((el) => el.getClientRects().length > 0).map((el) => {
          const box = el.getBoundingClientRect();
          return { text: el.textContent, top: box.top, middle: box.top + box.height / 2, left: box.left, right: box.right };
        });`,
        bar,
      );
      const middles = items.map((item) => item.middle);
      assert.ok(Math.max(...middles) - Math.min(...middles) <= 2, `${bar} on one row: ${JSON.stringify(items)}`);
    }
  }

  before(async () => {
    project = writeProject(PROJECT, 'qv-workbench-');
    peer = await startGitPeer();
    peer.createRepository('ledger-remote', PROJECT);
    driver = await startSession();
    await waitForApp(driver);
    const settings = await bridgeCall(driver, 'get_git_clone_settings_command');
    assert.equal(settings.ok, true, JSON.stringify(settings));
    assert.equal(settings.value.gitAvailable, true);
    cloneParent = settings.value.defaultParentDir;
  });

  after(async () => {
    if (driver) await driver.quit();
    if (peer) await peer.close();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  it('opens a folder through the home button and the system dialog by typing its path, and names it in the header', async () => {
    await showHome({ language: 'zh-CN', theme: 'dark', recents: '[]' });
    // The dialog opens in the home folder on a fresh start, where a typed
    // location (Ctrl+L, the path, Enter) is taken at the first try.
    // The hero still moves while the shelf loads, so a pointer click can land
    // beside the button: the button's own click.
    await driver.executeScript("document.querySelector('.hero-actions .btn-primary').click()");
    const typed = spawnSync(process.env.QV_TYPE_LOCATION, ['选择项目根目录', String(PATIENCE_MS / 1000), project], {
      encoding: 'utf8',
      timeout: 4 * PATIENCE_MS,
    });
    assert.equal(typed.status, 0, typed.stderr);
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), 30000);
    await waitFor('the README title in the brief', async () => (await textOf('.brief-title')).startsWith('Ledger API'), 10000);
    const recents = JSON.parse(await driver.executeScript("return localStorage.getItem('quorvelant-recent-projects')"));
    assert.equal(recents[0].path, project);
    // The header names what is shown after the "/", and the meta line names the language once.
    await waitFor('the file in the header', async () => (await textOf('.workbench-subtitle')).includes('main.ts'), 10000);
    assert.equal(await textOf('.workbench-title'), 'Quorvelant 工作台');
    assert.match(await textOf('.brief-meta'), /^TypeScript · 8 个源文件 · [\d,]+ 行代码/);
    assert.equal((await textOf('.brief-meta')).split('TypeScript').length, 2);
    await screenshot(driver, 'workbench-header-opened-by-dialog-zh');
  });

  it('opens a folder from the recent list: scan, then the brief, paragraphs and topics beside the cited lines', async () => {
    await showHome({ language: 'zh-CN', theme: 'dark' });
    await openFixtureFromRecents();
    assert.equal(await textOf('.brief-title'), 'Ledger API 架构与功能透视概览');
    assert.match(await textOf('.brief-meta'), /^TypeScript · 8 个源文件/);
    assert.equal(await textOf('.workbench-security-pill'), '100% 本地优先 · 源码不离机');
    await oneRowEach('.workbench-ai-bar', '.workbench-tabs');
    await screenshot(driver, 'workbench-brief-dark-zh');

    await anchorFirstParagraph();
    assert.equal(await textOf('.workbench-anchor-indicator'), '已精准定位至第 1~35 行');
    assert.equal(await textOf('.workbench-source-tab'), 'src/main.ts');
    assert.equal(await countElements(driver, '.tier-outline-item'), 5);
    // The source text is shown as text, and Shiki's colours follow Prism's.
    const line2 = await driver.executeScript(
      "return document.querySelector('.source-line[data-line=\"2\"] .line-code').textContent",
    );
    assert.equal(line2, '  const step1 = "<step 1>"; // starts part 1');
    await waitFor('Shiki highlighting', async () => (await css('.source-viewer').getAttribute('data-engine')) === 'shiki', 30000);
    // A line comment after code is coloured as a comment by this engine too.
    const comment = await driver.executeScript(
      "const last = document.querySelector('.source-line[data-line=\"2\"] .line-code span:last-child'); return [last.textContent, getComputedStyle(last).color];",
    );
    assert.deepEqual(comment, ['// starts part 1', 'rgb(106, 115, 125)']);
    await oneRowEach('.workbench-ai-bar');
    await screenshot(driver, 'workbench-paragraphs-source-dark-zh');

    await tab('topics');
    await driver.wait(until.elementLocated(By.css('.tier-topic-book, .tier-reading-head')), 5000);
    assert.ok((await countElements(driver, '.tier-outline-item')) >= 2);
    await screenshot(driver, 'workbench-topics-dark-zh');
  });

  it('reads the same in English and in the light theme, its tier bar and tabs one row each at 1280 px (the bar alone beside the source)', async () => {
    assert.equal((await driver.manage().window().getRect()).width, 1280);
    await showHome({ language: 'en-US', theme: 'light' });
    await openFixtureFromRecents();
    assert.equal(await textOf('.workbench-tab[data-tier="brief"]'), '📌 Brief30-Second Read');
    assert.equal(await textOf('.brief-title'), 'Ledger API: architecture and features at a glance');
    await oneRowEach('.workbench-ai-bar', '.workbench-tabs');
    await screenshot(driver, 'workbench-brief-light-en');
    await anchorFirstParagraph();
    assert.equal(await textOf('.workbench-anchor-indicator'), 'Anchored to lines 1–35');
    await oneRowEach('.workbench-ai-bar');
    await screenshot(driver, 'workbench-paragraphs-source-light-en');
  });

  it('keeps a long name beside the header\'s "/" and the tier bar inside its column in a narrow window, and draws the evidence strip only beside cited lines', async () => {
    const longNamed = writeProject(
      { 'README.md': '# Ledger API\n', 'src/ledger_service_application_bootstrapper_main.ts': `${MAIN_LINES.join('\n')}\n}\n` },
      'qv-workbench-',
    );
    const size = await driver.manage().window().getRect();
    try {
      await driver.manage().window().setRect({ width: 1000, height: 760 });
      await showHome({ language: 'de-DE', theme: 'light', recents: recentProjects(longNamed) });
      await driver.wait(until.elementLocated(By.css('.recent-project-chip')), 10000);
      await driver.executeScript("document.querySelector('.recent-project-chip').click()");
      await driver.wait(until.elementLocated(By.css('.workbench-active')));
      await waitFor('the file in the header', async () => (await textOf('.workbench-active')) === 'ledger_service_application_bootstrapper_main.ts');
      await waitForScanNotice(driver);
      const box = (selector) => driver.executeScript('return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()', selector);
      // The model button of the tier bar stays in the tiers' column, clear of the source beside it.
      const tierBarFits = async () => {
        const [left, trigger] = [await box('.workbench-left'), await box('.workbench-ai-trigger')];
        assert.ok(trigger.left >= left.left && trigger.right <= left.right, JSON.stringify({ left, trigger }));
      };
      const [sep, name, bar] = [await box('.workbench-sep'), await box('.workbench-active'), await box('.workbench-topbar')];
      assert.equal(name.top, sep.top, 'the name sits on the line of the "/"');
      assert.ok(name.left > sep.right && name.right <= bar.right, JSON.stringify({ sep, name, bar }));
      await screenshot(driver, 'workbench-header-narrow-de');

      // Opened without a citation, the source pane sits right beside the tiers.
      await driver.executeScript("document.querySelector('.workbench-source-toggle').click()");
      await driver.wait(until.elementLocated(By.css('.workbench-source .source-line')), 10000);
      assert.equal(await countElements(driver, '.workbench-connector'), 0);
      const [left, source] = [await box('.workbench-left'), await box('.workbench-source')];
      assert.ok(Math.abs(source.left - left.right) <= 1, JSON.stringify({ left, source }));
      await tierBarFits();
      // Beside the source the four tier tabs keep one row.
      const tabRows = await driver.executeScript(
        "return new Set([...document.querySelectorAll('.workbench-tab')].map((tab) => Math.round(tab.getBoundingClientRect().top))).size",
      );
      assert.equal(tabRows, 1);
      await screenshot(driver, 'workbench-source-uncited-de');

      await anchorFirstParagraph();
      assert.ok((await box('.workbench-connector')).width <= 40);
      // Bringing the cited lines into view scrolls the source only, never the page sideways.
      await driver.wait(until.elementLocated(By.css('.workbench-source .source-line.highlighted')));
      // The viewer brings the range into view twice, 60 and 240 ms after it
      // is drawn: once the range is in view and the page has been still for
      // a moment, both have had their chance to scroll anything.
      await waitFor('the cited lines in view', () =>
        driver.executeScript(`const row = document.querySelector('.workbench-source .source-line.highlighted');
          let pane = row?.parentElement;
          while (pane && !(pane.scrollHeight > pane.clientHeight && /auto|scroll/.test(getComputedStyle(pane).overflowY))) pane = pane.parentElement;
          if (!row || !pane) return false;
          const [r, p] = [row.getBoundingClientRect(), pane.getBoundingClientRect()];
          return r.top >= p.top && r.bottom <= p.bottom;`),
      );
      await waitForSettledPage(driver, 500);
      const sideways = await driver.executeScript(`let moved = 0;
        for (let el = document.querySelector('.workbench-left'); el; el = el.parentElement) moved += el.scrollLeft;
        return moved + (document.scrollingElement?.scrollLeft ?? 0);`);
      assert.equal(sideways, 0);
      await tierBarFits();
      await screenshot(driver, 'workbench-source-cited-de');

      await showHome({ language: 'zh-CN', theme: 'light', recents: recentProjects(longNamed) });
      await driver.wait(until.elementLocated(By.css('.recent-project-chip')));
      await driver.executeScript("document.querySelector('.recent-project-chip').click()");
      await driver.wait(until.elementLocated(By.css('.workbench-active')));
      await waitForScanNotice(driver);
      await anchorFirstParagraph();
      await tierBarFits();
      await screenshot(driver, 'workbench-source-cited-zh');
    } finally {
      await driver.manage().window().setRect({ width: size.width, height: size.height });
      rmSync(longNamed, { recursive: true, force: true });
    }
  });

  it('clones a repository from the loopback Git server through the dialog and lands in its workbench', async () => {
    await showHome({ language: 'zh-CN', theme: 'dark' });
    await openCloneDialog();
    const url = `${peer.url}/ledger-remote.git`;
    await (await css('.open-project-url-row input')).sendKeys(url);
    const expected = join(cloneParent, 'ledger-remote');
    await waitFor('the destination preview', async () => (await textOf('.open-project-destination code')) === expected, 10000);
    await screenshot(driver, 'open-project-clone-dialog-zh');
    await (await css('.open-project-footer .btn-primary')).click();
    await driver.wait(until.elementLocated(By.css('.unified-workbench .brief-title')), 60000);
    await waitFor('the cloned project in the workbench', async () => (await textOf('.brief-title')).startsWith('Ledger API'), 10000);
    assert.ok(existsSync(join(expected, 'src', 'main.ts')));
    assert.ok(peer.log.some((r) => r.path.includes('git-upload-pack')));
    const recents = JSON.parse(await driver.executeScript("return localStorage.getItem('quorvelant-recent-projects')"));
    assert.deepEqual([recents[0].path, recents[0].kind, recents[0].gitUrl], [expected, 'git', url]);
  });

  it('shows the message of a failed clone, keeps the dialog and leaves no folder behind', async () => {
    await showHome({ language: 'zh-CN', theme: 'dark' });
    const before = readdirSync(cloneParent).sort();
    await openCloneDialog();
    const input = await css('.open-project-url-row input');
    await input.clear();
    await input.sendKeys(`${peer.url}/missing-repo.git`);
    await (await css('.open-project-footer .btn-primary')).click();
    await driver.wait(until.elementLocated(By.css('.open-project-error')), 60000);
    assert.match(await textOf('.open-project-error'), /not found/);
    assert.equal(await (await css('.open-project-url-row input')).getAttribute('value'), `${peer.url}/missing-repo.git`);
    assert.deepEqual(readdirSync(cloneParent).sort(), before);
    await screenshot(driver, 'open-project-clone-failed-zh');
  });
});
