// The account panel of the settings page in the real application against a
// fake account service on loopback: sign-in with a verification code behind
// the slider captcha, the signed-in view, and signing out; once the service is
// gone, the panel says so once, with the cause, in the interface language.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, Origin, until } from 'selenium-webdriver';
import { CAPTCHA, DEV_CODE, startAccountPeer } from '../peers/index.mjs';
import { countElements, editSettings, openSettingsTab, preferChineseWithoutGuide, readSettings, reloadWith, screenshot, startSession, waitFor, waitForApp } from './support.mjs';

const PHONE = '13800138000';

describe('account panel', () => {
  let driver;
  let peer;
  const css = (selector) => driver.findElement(By.css(selector));

  before(async () => {
    peer = await startAccountPeer();
    editSettings((s) => {
      s.account_api_base = peer.url;
    });
    driver = await startSession();
    await waitForApp(driver);
    await preferChineseWithoutGuide(driver);
    await driver.navigate().refresh();
    await waitForApp(driver);
    await openSettingsTab(driver, 'account');
    await driver.wait(until.elementLocated(By.css('#account-identifier')), 10000);
  });

  after(async () => {
    if (driver) await driver.quit();
    await peer?.close();
    editSettings((s) => {
      delete s.account_api_base;
      delete s.account_access_token;
      delete s.account_refresh_token;
    });
  });

  it('signs in with a code sent after the slider captcha is passed', async () => {
    await (await css('#account-identifier')).sendKeys(PHONE);
    await (await css('.account-send-code')).click();
    await driver.wait(until.elementLocated(By.css('.captcha-dialog .captcha-slider-handle')), 10000);
    // Wait for the challenge to be drawn, then drag the piece onto the hole.
    await waitFor('the captcha challenge', () => peer.requestsTo('/v1/auth/captcha/challenge').length > 0);
    // The refresh button stays disabled while the challenge loads.
    await waitFor('the captcha challenge drawn', () => driver.executeScript("return document.querySelector('.captcha-refresh')?.disabled === false"));
    const handle = await css('.captcha-slider-handle');
    await driver
      .actions({ async: true })
      .move({ origin: handle })
      .press()
      .move({ origin: Origin.POINTER, x: 75, y: 0, duration: 150 })
      .move({ origin: Origin.POINTER, x: CAPTCHA.target_x - 6 - 75, y: 0, duration: 150 })
      .release()
      .perform();
    await waitFor('the code to be sent', () => peer.requestsTo('/v1/auth/send-code').length === 1, 15000);
    await waitFor('the captcha to close', async () => (await countElements(driver, '.captcha-dialog')) === 0);

    await (await css('#account-code')).sendKeys(DEV_CODE);
    await (await css('.account-login-submit')).click();
    await driver.wait(until.elementLocated(By.css('.account-signed-in')), 15000);
    assert.ok((await (await css('.account-identity-name')).getText()).length > 0);
    const stored = readSettings();
    assert.equal(typeof stored.account_access_token, 'string');
    assert.equal(typeof stored.account_refresh_token, 'string');
    await screenshot(driver, 'settings-account-signed-in');
  });

  it('signs out, dropping the stored session', async () => {
    await (await css('.account-logout')).click();
    await driver.wait(until.elementLocated(By.css('#account-identifier')), 15000);
    assert.equal(await countElements(driver, '.account-signed-in'), 0);
    assert.equal(peer.requestsTo('/v1/auth/logout').length, 1);
    const stored = readSettings();
    assert.equal(stored.account_access_token, undefined);
    assert.equal(stored.account_refresh_token, undefined);
  });

  it('says a service it cannot reach once, with the cause in the interface language', async () => {
    await peer.close();
    await reloadWith(driver, { language: 'de-DE' });
    await openSettingsTab(driver, 'account');
    const banner = await driver.wait(until.elementLocated(By.css('.account-connect-error')), 15000);
    const said = await banner.getText();
    assert.match(said, /^Der lokale Kontodienst unter http:\/\/127\.0\.0\.1:\d+\/v1\/meta ist nicht erreichbar \(Verbindung abgelehnt\)\. Prüfen Sie, ob er noch läuft\.$/);
    await screenshot(driver, 'settings-account-unreachable-de-DE');
  });
});
