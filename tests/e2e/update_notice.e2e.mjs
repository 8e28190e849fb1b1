// The update check of the main window against a fake account service on
// loopback, named by "account_api_base" in settings.json before the start: a
// forced update blocks the main view, other answers leave it usable, and the
// download button hands only an HTTPS address to the system's browser (here a
// recording stand-in registered as the default handler).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startAccountPeer } from '../peers/index.mjs';
import { countElements, editSettings, preferChineseWithoutGuide, screenshot, startSession, waitFor, waitForApp, waitForSettledPage } from './support.mjs';

const FORCED = {
  version: '9.9.9',
  is_force: true,
  min_version: '9.0.0',
  notes: '修复：严重问题\n第二行',
  download_url: 'https://downloads.quorvelant.app/Quorvelant-Setup-v9.9.9.exe',
  pub_date: '2026-12-01T00:00:00Z',
};
const SITE_DOWNLOADS = 'https://quorvelant.app/downloads';

const mimeappsFile = () => join(process.env.XDG_CONFIG_HOME, 'mimeapps.list');
const handlerFile = () => join(process.env.XDG_DATA_HOME, 'applications', 'qv-e2e-browser.desktop');

describe('update check against the account service', () => {
  let driver;
  let peer;
  let work;
  let opened;

  const openedAddresses = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const backdrops = () => countElements(driver, '.force-update-backdrop');
  // Whether a point-and-click on the first sidebar entry would reach it.
  const sidebarReachable = () =>
    driver.executeScript(`
      const item = document.querySelector('.sidebar-nav .nav-item');
      const r = item.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !!hit && item.contains(hit);`);

  async function restartPage() {
    await driver.navigate().refresh();
    await waitForApp(driver);
    await driver.wait(until.elementLocated(By.css('.sidebar-nav .nav-item')), 10000);
  }

  before(async () => {
    peer = await startAccountPeer({ update: FORCED });
    editSettings((s) => {
      s.account_api_base = `${peer.url}/`;
    });
    // The system's browser: a script that records the addresses it is given.
    work = mkdtempSync(join(tmpdir(), 'qv-e2e-update-'));
    opened = join(work, 'opened.log');
    const browser = join(work, 'browser.sh');
    writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(browser, 0o755);
    mkdirSync(join(process.env.XDG_DATA_HOME, 'applications'), { recursive: true });
    writeFileSync(
      handlerFile(),
      `[Desktop Entry]\nType=Application\nName=E2E browser\nExec=${browser} %u\nNoDisplay=true\n` +
        'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
    );
    writeFileSync(
      mimeappsFile(),
      '[Default Applications]\nx-scheme-handler/http=qv-e2e-browser.desktop\nx-scheme-handler/https=qv-e2e-browser.desktop\n',
    );

    driver = await startSession();
    await waitForApp(driver);
    await preferChineseWithoutGuide(driver);
    await restartPage();
  });

  after(async () => {
    if (driver) await driver.quit();
    await peer?.close();
    editSettings((s) => {
      delete s.account_api_base;
    });
    rmSync(mimeappsFile(), { force: true });
    rmSync(handlerFile(), { force: true });
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('a forced update from the service blocks the main view', async () => {
    await waitFor('the update notice', backdrops);
    await waitForSettledPage(driver); // the card fades in
    await screenshot(driver, 'update-forced');
    const card = await (await driver.findElement(By.css('.force-update-backdrop .modal-card'))).getText();
    for (const piece of ['重要安全与版本升级提醒', '● 必须强制更新', 'v9.9.9', '更新日志：', '修复：严重问题']) {
      assert.ok(card.includes(piece), `${piece} in ${card}`);
    }
    assert.equal(card.includes('稍后再说'), false);

    // The host asked the service (reachability) and the page its updater, both on loopback.
    assert.ok(peer.requestsTo('/v1/meta').length >= 1);
    const check = peer.requestsTo('/v1/updater/latest').at(-1);
    assert.equal(check.method, 'GET');
    assert.equal(check.headers.accept, 'application/json');

    // Nothing underneath can be reached, and a click beside the card changes nothing.
    assert.equal(await sidebarReachable(), false);
    await driver.actions().move({ x: 5, y: 5 }).click().perform();
    // What the click could change would change at once.
    await waitForSettledPage(driver);
    assert.equal(await backdrops(), 1);
    assert.equal(await sidebarReachable(), false);

    await (await driver.findElement(By.xpath('//button[contains(., "立即下载最新安装包 (v9.9.9)")]'))).click();
    await waitFor('the installer address in the browser', () => openedAddresses().includes(FORCED.download_url));
  });

  it('a download address that is not HTTPS is never opened; the product download page is', async () => {
    peer.setUpdate({ ...FORCED, download_url: 'http://downloads.invalid/Quorvelant-Setup-v9.9.9.exe' });
    await restartPage();
    await waitFor('the update notice', backdrops);
    await (await driver.findElement(By.xpath('//button[contains(., "立即下载最新安装包 (v9.9.9)")]'))).click();
    await waitFor('the download page in the browser', () => openedAddresses().includes(SITE_DOWNLOADS));
    assert.equal(openedAddresses().some((a) => a.startsWith('http:')), false, openedAddresses().join(', '));
  });

  const unblocked = [
    ['a newer optional version', { ...FORCED, is_force: false }],
    ['a forced reply naming the running version', { ...FORCED, version: '1.0.0' }],
    ['an error status', { status: 404, body: { error: 'no release' } }],
  ];
  for (const [name, reply] of unblocked) {
    it(`${name} leaves the main view usable`, async () => {
      peer.setUpdate(reply);
      const asked = peer.requestsTo('/v1/updater/latest').length;
      await restartPage();
      await waitFor('the update check', () => {
        const checks = peer.requestsTo('/v1/updater/latest');
        return checks.length > asked && checks.at(-1).finished;
      });
      // The page has the answer; once it has settled, a notice would be there.
      await waitForSettledPage(driver);
      assert.equal(await backdrops(), 0);
      assert.equal(await sidebarReachable(), true);
    });
  }
});
