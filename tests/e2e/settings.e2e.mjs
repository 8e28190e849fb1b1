// Settings in the real application: the model settings and their store file,
// the DeepSeek fallback key, the export folder and the data directory with
// migration and reset, all through the page's bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { bridgeCall, bridgeOk, readSettings, settingsFile, startSession, waitForApp } from './support.mjs';

const ok = bridgeOk;

describe('settings', () => {
  let driver;

  before(async () => {
    driver = await startSession();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('saves model settings at once, privately, and leaves no DeepSeek key behind once cleared', async () => {
    const deepseek = {
      providerId: 'deepseek',
      apiKey: 'sk-e2e-deepseek-01',
      baseUrl: 'https://api.deepseek.com/v1',
      model: 'deepseek-chat',
      customModels: [],
    };
    const anthropic = {
      providerId: 'anthropic',
      apiKey: 'sk-ant-e2e-0001',
      baseUrl: 'http://127.0.0.1:9/v1',
      model: 'claude-x',
    };
    await ok(driver, 'set_llm_config', {
      config: { activeProviderId: 'anthropic', providers: { deepseek, anthropic } },
    });
    const stored = readSettings();
    assert.equal(stored.deepseek_api_key, 'sk-e2e-deepseek-01');
    assert.deepEqual(stored.llm_config.providers.anthropic, { ...anthropic, customModels: [] });
    assert.equal(statSync(settingsFile()).mode & 0o777, 0o600);
    assert.equal(statSync(join(process.env.XDG_CONFIG_HOME, 'com.quorvelant.app')).mode & 0o777, 0o700);
    assert.deepEqual(await ok(driver, 'get_api_key_status'), { configured: true });
    assert.equal(await ok(driver, 'get_api_key'), 'sk-ant-e2e-0001');

    // The user removes both providers' keys.
    await ok(driver, 'set_llm_config', {
      config: { activeProviderId: 'anthropic', providers: { deepseek: { ...deepseek, apiKey: '' } } },
    });
    const text = readFileSync(settingsFile(), 'utf8');
    assert.equal(text.includes('sk-e2e-deepseek-01'), false);
    assert.equal(text.includes('sk-ant-e2e-0001'), false);
    assert.deepEqual(await ok(driver, 'get_api_key_status'), { configured: false });
    assert.equal((await ok(driver, 'get_llm_config')).providers.deepseek.apiKey, '');
  });

  it('keeps the export folder and words its refusals', async () => {
    const folder = join(mkdtempSync(join(tmpdir(), 'qv-e2e-')), 'exports here');
    await ok(driver, 'set_export_directory', { directory: `  ${folder}\n` });
    assert.equal(existsSync(folder), true);
    assert.equal((await ok(driver, 'get_export_settings')).exportDirectory, folder);
    assert.deepEqual(await bridgeCall(driver, 'set_export_directory', { directory: 'relative' }), {
      ok: false,
      value: '请选择有效的绝对路径目录。',
    });
    await ok(driver, 'clear_export_directory');
    const settings = await ok(driver, 'get_export_settings');
    assert.equal(settings.exportDirectory, null);
    assert.match(settings.defaultDirectoryHint, /（.*Quorvelant\/exports）$/);
  });

  it('moves the data directory with its books and goes back on reset', async () => {
    const before = await ok(driver, 'get_data_directory_info');
    const book = join(before.booksDir, 'group-1', 'book-1');
    mkdirSync(join(book, 'chapters'), { recursive: true });
    writeFileSync(join(book, 'meta.json'), '{"id":"book-1"}');
    writeFileSync(join(book, 'chapters', '01.md'), '# One');

    const target = join(mkdtempSync(join(tmpdir(), 'qv-e2e-')), 'library');
    const moved = await ok(driver, 'set_data_directory_command', { directory: target, migrateExisting: true });
    assert.equal(moved.currentDataDir, target);
    assert.equal(moved.isCustom, true);
    assert.equal(moved.currentBooksCount, 1);
    assert.equal(readFileSync(join(target, 'books', 'group-1', 'book-1', 'chapters', '01.md'), 'utf8'), '# One');
    assert.deepEqual(await ok(driver, 'get_app_paths'), { appDataDir: target });

    const nested = await bridgeCall(driver, 'set_data_directory_command', {
      directory: join(target, 'books', 'inner'),
      migrateExisting: true,
    });
    assert.equal(nested.ok, false);
    assert.match(nested.value, /不能位于/);

    const reset = await ok(driver, 'reset_data_directory_command');
    assert.equal(reset.isCustom, false);
    assert.equal(reset.currentDataDir, before.defaultDataDir);
    assert.equal(reset.currentBooksCount, 1); // the original stays where it was
  });
});
