import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../app/i18n';
import type { LlmConfig } from '../api';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

const api = vi.hoisted(() => ({
  getLlmConfig: vi.fn<() => Promise<LlmConfig>>(),
  getApiKey: vi.fn<() => Promise<string>>(),
}));
vi.mock('../api', () => api);

import { LLM_PROVIDERS, findProviderPreset } from './providers';
import {
  chatModelId,
  createLanguageModel,
  isValidApiKey,
  normalizeBaseUrl,
  resolveLlmSettings,
  sanitizeApiKey,
} from './settings';

describe('provider presets', () => {
  it('holds the eleven services in order, custom last and the fallback', () => {
    expect(LLM_PROVIDERS.map((p) => p.id)).toEqual([
      'deepseek', 'qwen', 'zhipu', 'siliconflow', 'moonshot', 'anthropic', 'gemini', 'openai',
      'openrouter', 'ollama', 'custom',
    ]);
    for (const id of ['', 'nope', undefined]) expect(findProviderPreset(id).id).toBe('custom');
    expect(findProviderPreset('qwen').icon).toBe('\u2601\uFE0F');
    expect(findProviderPreset('custom').icon).toBe('\u{1F6E0}\uFE0F');
    for (const p of LLM_PROVIDERS) {
      if (p.id === 'custom') expect(p.defaultBaseUrl).toBe('');
      else expect(p.defaultBaseUrl).toMatch(p.id === 'ollama' ? /^http:\/\/localhost:11434\/v1$/ : /^https:\/\//);
    }
  });
});

describe('sanitizeApiKey / isValidApiKey', () => {
  it.each([
    ['\uFEFF"sk-abc\u200Bdef"', 'sk-abcdef'],
    ['  `sk-123456`  ', 'sk-123456'],
    ['"sk-123456" my work key', 'sk-123456"'],
    ['sk-one,sk-two', 'sk-one'],
    ['sk-one\uFF0Csk-two', 'sk-one'],
    ['sk-one\u3000label', 'sk-one'],
    ['sk-one；note', 'sk-one'],
    ['sk-é中x', 'sk-x'],
    [',sk-after-separator', ''],
    [42, ''],
    ['', ''],
  ])('%j -> %j', (input, expected) => {
    expect(sanitizeApiKey(input)).toBe(expected);
  });

  it('needs eight visible ASCII characters', () => {
    expect(isValidApiKey('abcdefg')).toBe(false);
    expect(isValidApiKey('abcdefgh')).toBe(true);
    expect(isValidApiKey(null)).toBe(false);
  });
});

describe('normalizeBaseUrl', () => {
  it.each([
    ['https://api.deepseek.com/v1/chat/completions/', 'https://api.deepseek.com/v1'],
    ['https://api.anthropic.com/v1/messages', 'https://api.anthropic.com/v1'],
    ['https://x/v1/chat/completions/messages', 'https://x/v1/chat/completions'],
    ['  https://x/v1///  ', 'https://x/v1'],
    ['https://x/v1/Messages', 'https://x/v1/Messages'],
    ['', ''],
    [undefined, ''],
  ])('%j -> %j', (input, expected) => {
    expect(normalizeBaseUrl(input)).toBe(expected);
  });
});

describe('chatModelId', () => {
  it.each([
    ['deepseek', 'deepseek-reasoner', 'deepseek-chat', 'deepseek-chat'],
    ['deepseek', 'deepseek-r1:14b', 'deepseek-chat', 'deepseek-chat'],
    ['deepseek', 'deepseek-reasoner', 'some-other-id', 'deepseek-reasoner'],
    ['ollama', 'deepseek-r1:14b', 'deepseek-chat', 'deepseek-r1:14b'],
    ['siliconflow', 'deepseek-ai/DeepSeek-R1', 'deepseek-chat', 'deepseek-ai/DeepSeek-R1'],
    ['openai', 'gpt-4o', 'deepseek-chat', 'gpt-4o'],
  ])('%s %s asked as %s -> %s', (provider, configured, requested, expected) => {
    expect(chatModelId(provider, configured, requested)).toBe(expected);
  });
});

function config(activeProviderId: string, entry?: Partial<LlmConfig['providers'][string]>): LlmConfig {
  const providers: LlmConfig['providers'] = {};
  if (entry) {
    providers[activeProviderId] = {
      providerId: activeProviderId, apiKey: '', baseUrl: '', model: '', customModels: [], ...entry,
    };
  }
  return { activeProviderId, providers };
}

describe('resolveLlmSettings and createLanguageModel', () => {
  beforeEach(() => {
    api.getLlmConfig.mockReset();
    api.getApiKey.mockReset();
    window.__QUORVELANT_INTERNALS__ = {
      invoke: vi.fn(), channel: vi.fn(() => 1), dropChannel: vi.fn(), listen: vi.fn(), windowLabel: 'main',
    };
  });
  afterEach(() => {
    delete window.__QUORVELANT_INTERNALS__;
  });

  it('resolves the active entry, cleaning key and address', async () => {
    api.getLlmConfig.mockResolvedValue(
      config('openrouter', { apiKey: ' "sk-or-12345678" ', baseUrl: 'https://openrouter.ai/api/v1/chat/completions', model: 'x/y' }),
    );
    expect(await resolveLlmSettings()).toEqual({
      providerId: 'openrouter', apiKey: 'sk-or-12345678', baseUrl: 'https://openrouter.ai/api/v1', model: 'x/y',
    });
  });

  it('an empty address falls back to the provider\'s own, never to another service', async () => {
    api.getLlmConfig.mockResolvedValue(config('qwen', { apiKey: 'sk-12345678' }));
    expect(await resolveLlmSettings()).toMatchObject({
      baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'deepseek-chat',
    });

    api.getLlmConfig.mockResolvedValue(config('custom', { apiKey: 'sk-12345678', model: 'm' }));
    expect((await resolveLlmSettings()).baseUrl).toBe('');
    await expect(createLanguageModel()).rejects.toThrow('大模型 API 接口地址未配置（当前服务商：“自定义 (OpenAI 兼容)”）');
  });

  it('without an entry, or when the configuration fails, uses the legacy key', async () => {
    api.getApiKey.mockResolvedValue('sk-legacy-key');
    for (const setup of [
      () => api.getLlmConfig.mockResolvedValue(config('zhipu')),
      () => api.getLlmConfig.mockRejectedValue(new Error('Store error: x')),
    ]) {
      setup();
      expect(await resolveLlmSettings()).toEqual({
        providerId: 'deepseek', apiKey: 'sk-legacy-key', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat',
      });
    }
    api.getLlmConfig.mockRejectedValue(new Error('x'));
    api.getApiKey.mockRejectedValue(new Error('legacy failed'));
    await expect(resolveLlmSettings()).rejects.toThrow('legacy failed');
  });

  it('refuses a missing key except for local services', async () => {
    api.getLlmConfig.mockResolvedValue(config('gemini', { apiKey: '' }));
    await expect(createLanguageModel()).rejects.toThrow(
      '大模型 API Key 无效或未配置（当前服务商：“Google Gemini”）。请在「系统设置 -> AI 模型配置」中填入有效的密钥。',
    );
    api.getLlmConfig.mockResolvedValue(config('ollama', { apiKey: '', baseUrl: 'http://127.0.0.1:11434/v1', model: 'deepseek-r1:14b' }));
    const select = await createLanguageModel();
    const model = select('deepseek-chat');
    expect(typeof model === 'string' ? model : model.modelId).toBe('deepseek-r1:14b');
  });

  it('builds the Anthropic messages model for Anthropic and renames DeepSeek reasoners', async () => {
    api.getLlmConfig.mockResolvedValue(config('anthropic', { apiKey: 'sk-ant-12345678', model: 'claude-3-7-sonnet-20250219' }));
    const anthropic = (await createLanguageModel())('deepseek-chat');
    expect(typeof anthropic !== 'string' && anthropic.provider).toMatch(/^anthropic/);

    api.getLlmConfig.mockResolvedValue(config('deepseek', { apiKey: 'sk-12345678', model: 'deepseek-reasoner' }));
    const ds = (await createLanguageModel())('deepseek-chat');
    expect(typeof ds !== 'string' && [ds.provider, ds.modelId]).toEqual(['openai.chat', 'deepseek-chat']);
  });
});
