// The settings window in the real application: the model page against the
// loopback OpenAI-compatible and Anthropic peers, and the storage page after a
// move of the data directory. The native folder picker cannot be driven, so the
// move itself is asked of the host; the confirmation box is answered in the page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { startAnthropicPeer, startOpenAiPeer } from '../peers/index.mjs';
import { bridgeCall, openSettingsTab, preferChineseWithoutGuide, readSettings, screenshot, settingsFile, startSession, waitFor, waitForApp, waitForSettledPage } from './support.mjs';

const KEY = 'sk-e2e-settings-0001';

describe('settings window', () => {
  let driver;
  let openai;
  let anthropic;

  const css = (selector) => driver.findElement(By.css(selector));
  const text = async (selector) => (await css(selector)).getText();
  const click = async (selector) => (await css(selector)).click();
  const type = async (selector, value) => {
    const input = await css(selector);
    await input.clear();
    await input.sendKeys(value);
  };
  const buttonWithText = (t) => driver.findElement(By.xpath(`//button[contains(normalize-space(.), "${t}")]`));

  /** Tests the model against `peer`; answers the card of this test's result. */
  async function testResult(peer) {
    const asked = peer.log.length;
    await click('.model-test-btn');
    // Once the peer has the request the card says the test runs: the card of
    // the last test is gone.
    await waitFor('the test request', () => peer.log.length > asked);
    return waitFor('a test result', async () => {
      const cards = await driver.findElements(By.css('.connection-test-card.success, .connection-test-card.failure'));
      return cards.length ? cards[0] : null;
    });
  }

  before(async () => {
    [openai, anthropic] = await Promise.all([startOpenAiPeer(), startAnthropicPeer()]);
    driver = await startSession();
    await waitForApp(driver);
    await preferChineseWithoutGuide(driver);
    await driver.navigate().refresh();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
    await Promise.all([openai?.close(), anthropic?.close()]);
  });

  it('fetches, tests and saves an OpenAI-compatible service, then clears it', async () => {
    await openSettingsTab(driver, 'model');
    await driver.wait(until.elementLocated(By.css('[data-provider="custom"]')), 10000);
    await click('[data-provider="custom"]');
    await type('#model-config-base-url', `${openai.url}/v1`);
    await type('.password-input-wrap input', KEY);

    await (await buttonWithText('拉取模型列表')).click();
    await waitFor('the peer models', async () => {
      const values = await driver.executeScript(
        "return Array.from(document.querySelectorAll('.model-select-dropdown option')).map((o) => o.value)",
      );
      return values.includes('gpt-4o') && values.includes('deepseek-chat');
    });

    await type('.model-custom-input', 'gpt-4o');
    openai.script.push({ text: 'OK' });
    const ok = await testResult(openai);
    assert.equal(await ok.getAttribute('class'), 'connection-test-card success');
    assert.match(await text('.model-tag-chip.latency'), /^⚡ \d+ms$/);
    assert.equal(openai.sawKey(KEY), true);

    for (const [status, words] of [
      [401, '[401]'],
      [404, '[404]'],
      [429, '[429]'],
    ]) {
      openai.script.push({ status, message: `peer ${status}` });
      const card = await testResult(openai);
      assert.equal(await card.getAttribute('class'), 'connection-test-card failure');
      assert.ok((await card.getText()).includes(words), `${status}: ${await card.getText()}`);
    }
    await screenshot(driver, 'settings-model-tested');

    // A refused connection is no time-out: the card says what to check.
    const closed = await startOpenAiPeer();
    await closed.close();
    await type('#model-config-base-url', `${closed.url}/v1`);
    await click('.model-test-btn');
    const refused = await waitFor('the refused connection said', async () => {
      const cards = await driver.findElements(By.css('.connection-test-card.failure'));
      return cards.length && (await cards[0].getText()).includes('该地址上没有服务接受连接') ? cards[0] : null;
    });
    assert.match(await refused.getText(), /请确认服务正在运行，并核对 Base URL 是否正确/);
    assert.doesNotMatch(await refused.getText(), /超时/);
    await screenshot(driver, 'settings-model-test-refused');
    await type('#model-config-base-url', `${openai.url}/v1`);

    await (await buttonWithText('保存并启用')).click();
    await waitFor('the saved settings', () => existsSync(settingsFile()) && readSettings().llm_config?.activeProviderId === 'custom');
    assert.deepEqual(readSettings().llm_config.providers.custom, {
      providerId: 'custom',
      apiKey: KEY,
      baseUrl: `${openai.url}/v1`,
      model: 'gpt-4o',
      customModels: readSettings().llm_config.providers.custom.customModels,
    });
    assert.ok(readSettings().llm_config.providers.custom.customModels.includes('gpt-4o'));
    assert.deepEqual((await bridgeCall(driver, 'get_api_key_status')).value, { configured: true });
    // The list shows the model just saved, as the line below it does.
    await waitFor('the saved model in the list', async () => {
      const shown = await driver.executeScript(
        "const s = document.querySelector('.model-select-dropdown'); return [s.value, s.selectedOptions[0]?.textContent, document.querySelector('.model-custom-input').value]",
      );
      return shown[0] === 'gpt-4o' && shown[1] === 'gpt-4o' && shown[2] === '';
    });
    await screenshot(driver, 'settings-model-saved');

    await (await buttonWithText('清除配置')).click();
    await waitFor('the cleared settings', () => !readFileSync(settingsFile(), 'utf8').includes(KEY));
    assert.equal(readSettings().llm_config.providers.custom, undefined);
  });

  it('tests an Anthropic model over the Messages protocol', async () => {
    await click('[data-provider="anthropic"]');
    await type('#model-config-base-url', `${anthropic.url}/v1`);
    await type('.password-input-wrap input', 'sk-ant-e2e-settings-1');
    await type('.model-custom-input', 'claude-e2e');
    anthropic.script.push({ text: 'OK' });
    const card = await testResult(anthropic);
    assert.equal(await card.getAttribute('class'), 'connection-test-card success');
    assert.ok(anthropic.log.some((r) => r.path.endsWith('/v1/messages')));
  });

  it('shows a moved data directory with its books and keeps it when a reset is refused', async () => {
    const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
    const book = join(info.booksDir, 'group-ui', 'book-ui');
    mkdirSync(book, { recursive: true });
    writeFileSync(
      join(book, 'meta.json'),
      JSON.stringify({ id: 'book-ui', title: 'E2E 迁移之书', status: 'completed', updatedAt: '2026-01-02T00:00:00Z' }),
    );
    const target = join(mkdtempSync(join(tmpdir(), 'qv-e2e-ui-')), 'workspace');
    const moved = await bridgeCall(driver, 'set_data_directory_command', { directory: target, migrateExisting: true });
    assert.equal(moved.ok, true, JSON.stringify(moved.value));
    const count = moved.value.currentBooksCount;
    assert.ok(count >= 1);
    assert.equal(existsSync(join(target, 'books', 'group-ui', 'book-ui', 'meta.json')), true);

    await openSettingsTab(driver, 'storage');
    await driver.wait(until.elementLocated(By.css('.data-dir-path')), 10000);
    assert.equal(await text('.data-dir-path'), target);
    assert.ok((await text('[data-card="books"]')).includes(`${count} 本书籍已归档`));
    assert.ok((await text('.data-directory-settings-container .badge')).includes('已启用专属目录'));
    await screenshot(driver, 'settings-storage-moved');

    // The main window's shelf, loaded afresh, lists the moved book.
    await driver.navigate().refresh();
    await waitForApp(driver);
    const titles = await waitFor('the moved book on the shelf', async () => {
      const shown = await driver.executeScript(
        "return Array.from(document.querySelectorAll('.book-shelf-panel .book-card .book-card-title')).map((e) => e.textContent)",
      );
      return shown.includes('E2E 迁移之书') ? shown : null;
    });
    assert.ok(titles.includes('E2E 迁移之书'));
    await openSettingsTab(driver, 'storage');
    await driver.wait(until.elementLocated(By.css('.data-dir-path')), 10000);

    // No to the confirmation box: nothing changes.
    await driver.executeScript('window.__asked = 0; window.confirm = () => { window.__asked += 1; return Promise.resolve(false); };');
    await (await buttonWithText('重置为默认目录')).click();
    // A change would follow the answer at once: once the question was asked
    // and the page has settled, nothing changed.
    await waitFor('the question', () => driver.executeScript('return window.__asked === 1'));
    await waitForSettledPage(driver);
    assert.equal(await text('.data-dir-path'), target);
    assert.equal((await bridgeCall(driver, 'get_data_directory_info')).value.currentDataDir, target);

    await driver.executeScript('window.confirm = () => Promise.resolve(true);');
    await (await buttonWithText('重置为默认目录')).click();
    await waitFor('the default folder', async () => (await text('.data-dir-path')) === info.defaultDataDir);
    assert.ok((await text('.data-directory-settings-container .message')).includes('已恢复为系统默认数据目录。'));
  });
});
