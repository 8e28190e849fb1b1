import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import type { LlmConfig } from '../../api';
import { ModelConfigPanel } from './ModelConfigPanel';
import { configToSave, formFor, isUsableAfterSave, uniqueModels } from './modelConfigLogic';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from './testShell';

const llm = vi.hoisted(() => ({
  listProviderModels: vi.fn(),
  testModelConnection: vi.fn(),
}));
vi.mock('../../llm', async (importOriginal) => ({ ...(await importOriginal<object>()), ...llm }));

const STORED: LlmConfig = {
  activeProviderId: 'qwen',
  providers: {
    qwen: { providerId: 'qwen', apiKey: 'sk-qwen-0001', baseUrl: '', model: 'qwen-max', customModels: ['my-model'] },
    moonshot: { providerId: 'moonshot', apiKey: 'sk-moon', baseUrl: '', model: 'moonshot-v1-8k', customModels: [] },
  },
};

let shell: FakeShell;
let saved: LlmConfig[];

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  saved = [];
  shell = installFakeShell({
    get_llm_config: () => STORED,
    set_llm_config: (a) => {
      saved.push(a.config as LlmConfig);
      return null;
    },
  });
  llm.listProviderModels.mockReset();
  llm.testModelConnection.mockReset();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

async function renderPanel(onConfigChange = vi.fn()) {
  render(<ModelConfigPanel onConfigChange={onConfigChange} />);
  await screen.findByDisplayValue('sk-qwen-0001');
  return onConfigChange;
}

const card = (id: string) => document.querySelector(`[data-provider="${id}"]`) as HTMLElement;

describe('model settings rules', () => {
  it('fills the form from the stored entry, else from the preset', () => {
    expect(formFor(STORED, 'qwen')).toMatchObject({ apiKey: 'sk-qwen-0001', baseUrl: '', selectedModel: 'qwen-max' });
    expect(formFor(STORED, 'qwen').options).toContain('my-model');
    expect(formFor(null, 'deepseek')).toEqual({
      apiKey: '',
      baseUrl: 'https://api.deepseek.com/v1',
      selectedModel: 'deepseek-chat',
      options: ['deepseek-chat', 'deepseek-v4-pro', 'deepseek-reasoner'],
    });
    expect(uniqueModels(['a', '', 'b'], ['b', 'c'], undefined, ['a'])).toEqual(['a', 'b', 'c']);
  });

  it.each([
    ['ollama', '', '', true],
    ['custom', 'http://127.0.0.1:1/v1', '', true],
    ['qwen', '', 'sk-12', false],
    ['qwen', '', 'sk-1234', false],
    ['qwen', '', 'sk-12345', true],
  ])('after a save, %s with base %j and key %j is usable: %s', (id, base, key, usable) => {
    expect(isUsableAfterSave(id, base, key)).toBe(usable);
  });

  it('a save keeps the other providers and records a typed model', () => {
    const next = configToSave(STORED, {
      providerId: 'deepseek',
      apiKey: '  sk-deep-000  ',
      baseUrl: ' https://proxy.example/v1/chat/completions ',
      selectedModel: 'deepseek-chat',
      customModel: ' deepseek-x ',
      options: ['deepseek-chat'],
    });
    expect(next?.activeProviderId).toBe('deepseek');
    expect(Object.keys(next?.providers ?? {}).sort()).toEqual(['deepseek', 'moonshot', 'qwen']);
    expect(next?.providers.deepseek).toEqual({
      providerId: 'deepseek',
      apiKey: 'sk-deep-000',
      baseUrl: 'https://proxy.example/v1',
      model: 'deepseek-x',
      customModels: ['deepseek-chat', 'deepseek-x'],
    });
    expect(
      configToSave(null, { providerId: 'custom', apiKey: '', baseUrl: ' ', selectedModel: 'm', customModel: '', options: [] }),
    ).toBeNull();
  });
});

describe('ModelConfigPanel', () => {
  it('shows the active provider, badges and an empty stored address', async () => {
    await renderPanel();
    expect(card('qwen').className).toBe('provider-card selected has-key');
    // A local Ollama with nothing saved is not reported as configured.
    expect(card('ollama').className).toBe('provider-card');
    expect(card('deepseek').className).toBe('provider-card');
    expect(card('custom').textContent).toContain('自定义模型');
    // Of the two configured cards, the active one says so in words; the other only that it is configured.
    expect(card('qwen').querySelector('.provider-active-badge')?.textContent).toBe('当前生效中');
    expect(card('moonshot').querySelector('.provider-active-badge')).toBeNull();
    expect(card('moonshot').textContent).toContain('已配置');
    // One test button for the form.
    expect(screen.getAllByText('测试连接', { exact: false })).toHaveLength(1);
    expect((document.getElementById('model-config-base-url') as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('拉取模型列表', { exact: false })).toBeNull(); // qwen has no fetch
  });

  it('saves the shown provider as active, using the default address for an empty field', async () => {
    const onChange = await renderPanel();
    fireEvent.change(screen.getByPlaceholderText('或手动输入模型名称'), { target: { value: 'qwen3-coder' } });
    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(saved).toHaveLength(1);
    expect(saved[0].activeProviderId).toBe('qwen');
    expect(saved[0].providers.moonshot).toEqual(STORED.providers.moonshot);
    expect(saved[0].providers.qwen.baseUrl).toBe('https://dashscope.aliyuncs.com/compatible-mode/v1');
    expect(saved[0].providers.qwen.model).toBe('qwen3-coder');
    expect(saved[0].providers.qwen.customModels).toContain('qwen3-coder');
    expect(onChange).toHaveBeenLastCalledWith(true);
    expect(screen.getByText('已成功保存并启用「阿里通义千问 (百炼)」模型配置！', { exact: false })).toBeTruthy();
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('qwen3-coder');

    // A key too short to use is stored, but not reported as usable.
    fireEvent.click(card('moonshot'));
    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(saved[1].activeProviderId).toBe('moonshot');
    expect(onChange).toHaveBeenLastCalledWith(false);

    shell.handlers.set_llm_config = fail('Store error: disk full');
    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(screen.getByText('保存失败：Store error: disk full').className).toBe('error-banner');
  });

  it('clearing removes only that entry and reports not configured', async () => {
    const onChange = await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('清除配置')));
    expect(saved).toHaveLength(1);
    expect(saved[0].activeProviderId).toBe('qwen');
    expect(Object.keys(saved[0].providers)).toEqual(['moonshot']);
    expect(onChange).toHaveBeenLastCalledWith(false);
    expect(screen.getByText('已清除「阿里通义千问 (百炼)」的已保存密钥与自定义配置')).toBeTruthy();
    expect(card('qwen').className).toBe('provider-card selected');
    expect(screen.queryByText('清除配置')).toBeNull();
  });

  it('proposes no model for a custom service and saves none without one', async () => {
    await renderPanel();
    fireEvent.click(card('custom'));
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect(select.value).toBe('');
    expect(select.selectedOptions[0].textContent).toBe('— 选择模型 —');
    fireEvent.change(document.getElementById('model-config-base-url') as HTMLInputElement, {
      target: { value: 'http://127.0.0.1:9000/v1' },
    });
    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(saved).toHaveLength(0);
    expect(screen.getByText('请选择或手动输入要使用的模型名称').className).toBe('error-banner');
    fireEvent.change(screen.getByPlaceholderText('或手动输入模型名称'), { target: { value: 'local-llm' } });
    await act(async () => fireEvent.click(screen.getByText('保存并启用')));
    expect(saved[0].providers.custom.model).toBe('local-llm');
  });

  it('refuses a test without a key, then shows the result with its latency', async () => {
    await renderPanel();
    fireEvent.click(card('deepseek'));
    fireEvent.click(screen.getAllByText('测试连接', { exact: false })[0]);
    expect(screen.getByText('请先填入「DeepSeek (深度求索)」的 API Key 密钥，才能测试模型有效性。', { exact: false })).toBeTruthy();
    expect(llm.testModelConnection).not.toHaveBeenCalled();

    llm.testModelConnection.mockResolvedValue({ success: true, message: '连接成功', latencyMs: 42 });
    fireEvent.change(screen.getByPlaceholderText(/DeepSeek/), { target: { value: 'sk-abcdefgh' } });
    await act(async () => fireEvent.click(screen.getByText('⚡ 测试连接')));
    expect(llm.testModelConnection).toHaveBeenCalledWith('https://api.deepseek.com/v1', 'sk-abcdefgh', 'deepseek-chat', 'deepseek', expect.any(Function));
    expect(document.querySelector('.connection-test-card')?.className).toBe('connection-test-card success');
    expect(screen.getByText('⚡ 42ms')).toBeTruthy();

    llm.testModelConnection.mockResolvedValue({ success: false, message: 'API Key 无效 (401)' });
    await act(async () => fireEvent.click(screen.getByText('⚡ 测试连接')));
    expect(document.querySelector('.connection-test-card')?.className).toBe('connection-test-card failure');
    expect(screen.getByText('API Key 无效 (401)')).toBeTruthy();
  });

  it('fetched models replace the options; the list can be reset', async () => {
    await renderPanel();
    fireEvent.click(card('moonshot'));
    llm.listProviderModels.mockResolvedValue({ success: true, models: ['kimi-a', 'kimi-b', 'moonshot-v1-8k'] });
    await act(async () => fireEvent.click(screen.getByText('拉取模型列表', { exact: false })));
    expect(llm.listProviderModels).toHaveBeenCalledWith('', 'sk-moon', expect.any(Function));
    const options = () => Array.from(screen.getByRole('combobox').querySelectorAll('option')).map((o) => o.value);
    expect(options().slice(0, 3)).toEqual(['kimi-a', 'kimi-b', 'moonshot-v1-8k']);
    // The notice counts what is listed and will be saved, the presets included.
    expect(options()).toHaveLength(5);
    expect(screen.getByText('从服务商拉取到 3 个模型；列表中共 5 个可选模型，保存配置时一并保存。')).toBeTruthy();
    fireEvent.click(screen.getByText('恢复精简列表', { exact: false }));
    expect(options()).toEqual(['moonshot-v1-8k', 'moonshot-v1-32k', 'moonshot-v1-128k']);
    expect(screen.getByText('已恢复为官方精简推荐模型列表')).toBeTruthy();
  });

  it('a Qwen address in the custom provider switches a foreign model and warns', async () => {
    await renderPanel();
    fireEvent.click(card('custom'));
    fireEvent.change(screen.getByPlaceholderText('或手动输入模型名称'), { target: { value: 'gpt-4o' } });
    fireEvent.change(document.getElementById('model-config-base-url') as HTMLInputElement, {
      target: { value: 'https://dashscope.aliyuncs.com/compatible-mode/v1' },
    });
    expect(screen.getByText(/当前连接的是阿里千问平台/).textContent).toContain('gpt-4o');
    fireEvent.click(screen.getByText('一键切换为 qwen-plus'));
    expect(screen.queryByText(/当前连接的是阿里千问平台/)).toBeNull();
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('qwen-plus');
  });

  it.each([
    ['LM Studio', 'local-model'],
    ['本地 Ollama', 'deepseek-r1:14b'],
  ])('the %s chip of the custom provider shows its model as the one selected', async (label, model) => {
    await renderPanel();
    fireEvent.click(card('custom'));
    fireEvent.click(screen.getByText(label));
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe(model);
  });

  it('shows provider names, descriptions and key hints from the current language', async () => {
    await i18n.changeLanguage('en-US');
    await renderPanel();
    expect(card('qwen').textContent).toContain('Alibaba Qwen (Bailian)');
    expect(card('ollama').textContent).toContain('Ollama (Local Offline)');
    expect(screen.getByPlaceholderText('Paste your Qwen / Bailian key: sk-...')).toBeTruthy();

    await act(() => i18n.changeLanguage('zh-CN'));
    fireEvent.click(card('deepseek'));
    expect(card('deepseek').textContent).toContain('DeepSeek (深度求索)');
    expect(screen.getByText('极高性价比、代码理解世界顶尖（支持 V3 与 R1 满血版推理）')).toBeTruthy();
  });

  it('a failed load shows its message', async () => {
    shell.handlers.get_llm_config = fail('Store error: unreadable');
    render(<ModelConfigPanel />);
    expect(await screen.findByText('加载大模型设置失败：Store error: unreadable')).toBeTruthy();
  });
});
