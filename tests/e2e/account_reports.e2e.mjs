// Usage statistics, crash reports and feedback of the real application against
// a fake account service on loopback, named by "account_api_base" in
// settings.json before the start.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { startAccountPeer } from '../peers/index.mjs';
import { editSettings, openSettingsTab, preferChineseWithoutGuide, screenshot, startSession, waitFor, waitForApp } from './support.mjs';


describe('reports to the account service', () => {
  let driver;
  let peer;

  const reportsTo = (path) => peer.reports.filter((r) => r.path === path);
  const css = (selector) => driver.findElement(By.css(selector));

  before(async () => {
    peer = await startAccountPeer();
    editSettings((s) => {
      s.account_api_base = peer.url;
    });
    driver = await startSession();
    await waitForApp(driver);
    await preferChineseWithoutGuide(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
    await peer?.close();
    editSettings((s) => {
      delete s.account_api_base;
    });
  });

  it('sends the queued launch event when the window unloads', async () => {
    await driver.navigate().refresh();
    await waitForApp(driver);
    const batch = await waitFor('a statistics batch', () => reportsTo('/v1/stat/batch')[0]);
    const launch = batch.body.events.find((e) => e.event_name === 'app_launch');
    assert.ok(launch, JSON.stringify(batch.body));
    assert.deepEqual(Object.keys(launch.properties).sort(), ['referrer', 'screen_height', 'screen_width']);
    assert.match(launch.timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(batch.authorized, false);
  });

  it('reports an uncaught error of a window once', async () => {
    await driver.executeScript("setTimeout(() => { throw new Error('e2e boom'); }, 0);");
    const report = await waitFor('a crash report', () => reportsTo('/v1/crash/report')[0]);
    assert.equal(report.body.error_type, 'uncaught_exception');
    assert.match(report.body.error_message, /e2e boom/);
    assert.equal(typeof report.body.stack_trace, 'string');
    assert.equal(reportsTo('/v1/crash/report').length, 1);
  });

  it('sends feedback from the settings page and then cools off', async () => {
    await openSettingsTab(driver, 'feedback');
    await driver.wait(until.elementLocated(By.css('.feedback-form textarea')), 10000);
    await (await css('.feedback-form input[type="text"]')).sendKeys('导出失败了');
    await (await css('.feedback-form textarea')).sendKeys('导出 EPUB 时按钮没有反应，重试三次都一样。');
    await (await css('.feedback-form button[type="submit"]')).click();

    const sent = await waitFor('the feedback', () => reportsTo('/v1/feedback')[0]);
    assert.deepEqual(sent.body, {
      app_version: '1.0.0',
      arch: 'x86_64',
      body: '导出 EPUB 时按钮没有反应，重试三次都一样。',
      category: 'bug',
      contact: null,
      logs: null,
      os: 'linux',
      source: 'app',
      title: '导出失败了',
    });
    await waitFor('the success text', async () =>
      (await driver.findElements(By.css('.feedback-success-text'))).length === 1,
    );
    const button = await (await css('.feedback-form button[type="submit"]')).getText();
    assert.match(button, /^提交反馈 \(\d+s\)$/);
    await screenshot(driver, 'settings-feedback-sent');
  });
});
