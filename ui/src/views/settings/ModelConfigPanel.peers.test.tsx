// The model settings page against the loopback peers: the real client lists
// the service's models and tests a model over the real wire formats.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAnthropicPeer, startOpenAiPeer } from '../../../../tests/peers/index.mjs';
import i18n from '../../app/i18n';
import type { LlmConfig } from '../../api';
import { ModelConfigPanel } from './ModelConfigPanel';
import { installFakeShell, removeFakeShell } from './testShell';

// The bridge stands in for the host's commands only; requests go out directly.
vi.mock('../../llm/fetch', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  selectHttpFetch: () => globalThis.fetch.bind(globalThis),
}));

const KEY = 'sk-peer-secret-12345';
let openai: Awaited<ReturnType<typeof startOpenAiPeer>>;
let anthropic: Awaited<ReturnType<typeof startAnthropicPeer>>;
let saved: LlmConfig[];

beforeAll(async () => {
  [openai, anthropic] = await Promise.all([startOpenAiPeer(), startAnthropicPeer()]);
});
afterAll(async () => {
  await Promise.all([openai.close(), anthropic.close()]);
});

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  saved = [];
  const stored: LlmConfig = {
    activeProviderId: 'openai',
    providers: {
      openai: { providerId: 'openai', apiKey: KEY, baseUrl: `${openai.url}/v1`, model: 'gpt-4o', customModels: [] },
      anthropic: {
        providerId: 'anthropic',
        apiKey: 'sk-ant-peer-0001',
        baseUrl: `${anthropic.url}/v1`,
        model: 'claude-x',
        customModels: [],
      },
    },
  };
  installFakeShell({
    get_llm_config: () => stored,
    set_llm_config: (a) => {
      saved.push(a.config as LlmConfig);
      return null;
    },
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

const resultCard = () => document.querySelector('.connection-test-card:not(.testing)') as HTMLElement | null;

async function runTest() {
  await act(async () => fireEvent.click(screen.getByText('⚡ 测试连接')));
  await waitFor(() => expect(resultCard()).not.toBeNull());
  return resultCard()!;
}

describe('model settings against the peers', () => {
  it('lists the service models, tests with a latency and words the failures', async () => {
    render(<ModelConfigPanel />);
    await screen.findByDisplayValue(KEY);
    await act(async () => fireEvent.click(screen.getByText('拉取模型列表', { exact: false })));
    await waitFor(() => expect(document.querySelector('.message, .error-banner')?.textContent).toBeTruthy());
    expect(document.querySelector('.error-banner')).toBeNull();
    const options = Array.from(screen.getByRole('combobox').querySelectorAll('option')).map((o) => o.value);
    expect(options).toEqual(expect.arrayContaining(['deepseek-chat', 'gpt-4o']));

    openai.script.push({ text: 'OK' });
    const good = await runTest();
    expect(good.className, good.textContent ?? '').toBe('connection-test-card success');
    expect(good.querySelector('.model-tag-chip.latency')?.textContent).toMatch(/^⚡ \d+ms$/);
    expect(openai.sawKey(KEY)).toBe(true);

    for (const status of [401, 404, 429]) {
      openai.script.push({ status, message: `peer says ${status}` });
      const card = await runTest();
      expect(card.className).toBe('connection-test-card failure');
      expect(card.textContent).toContain(String(status));
    }
  });

  it('tests an Anthropic model over the Messages protocol and saves it as active', async () => {
    render(<ModelConfigPanel />);
    await screen.findByDisplayValue(KEY);
    fireEvent.click(document.querySelector('[data-provider="anthropic"]') as HTMLElement);
    anthropic.script.push({ text: 'OK' });
    const card = await runTest();
    expect(card.className, card.textContent ?? '').toBe('connection-test-card success');
    expect(anthropic.log.some((r) => r.path.endsWith('/messages'))).toBe(true);

    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(saved.at(-1)?.activeProviderId).toBe('anthropic');
    expect(saved.at(-1)?.providers.anthropic.baseUrl).toBe(`${anthropic.url}/v1`);
    expect(saved.at(-1)?.providers.openai.apiKey).toBe(KEY);
  });
});
