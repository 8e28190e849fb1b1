// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from '../app/i18n';
import { isChatModelId, listProviderModels, testModelConnection } from './models';
import type { TranslateFn } from './providers';
import '../testTables';

interface Sent {
  url: string;
  init?: RequestInit;
}

/** Replaces the page's fetch (used outside the application) with scripted replies. */
function stubFetch(reply: (url: string) => Response | Promise<Response>): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    sent.push({ url, init });
    return reply(url);
  });
  return sent;
}

const json = (body: unknown, status = 200, statusText = '') =>
  new Response(JSON.stringify(body), { status, statusText, headers: { 'Content-Type': 'application/json' } });

afterEach(() => vi.unstubAllGlobals());

describe('isChatModelId', () => {
  it.each([
    ['gpt-4o', true],
    ['deepseek-chat', true],
    ['text-embedding-3-small', false],
    ['BAAI/bge-m3', false],
    ['wanx-v1', false],
    ['gpt-4o-realtime-preview', false],
    ['whisper-1', false],
  ])('%s -> %s', (id, chat) => expect(isChatModelId(id)).toBe(chat));
});

describe('listProviderModels', () => {
  it('lists, filters and sorts ids; keeps everything when nothing is a chat model', async () => {
    stubFetch(() => json({ data: [{ id: 'b-model' }, { id: 'tts-1' }, { id: 'a-model' }, { id: 'a-model' }, { id: '' }] }));
    expect(await listProviderModels('https://x/v1/chat/completions', 'sk-1')).toEqual({
      success: true,
      models: ['a-model', 'a-model', 'b-model'],
      message: '成功拉取到 3 个可用对话模型（已自动过滤文生图、音频及历史快照）',
    });

    const sent = stubFetch(() => json({ data: [{ id: 'text-embedding-v3' }, { id: 'paraformer-audio' }] }));
    expect((await listProviderModels('https://x/v1', '')).models).toEqual(['paraformer-audio', 'text-embedding-v3']);
    expect(sent[0].url).toBe('https://x/v1/models');
    expect(new Headers(sent[0].init?.headers).has('Authorization')).toBe(false);
  });

  it('orders Qwen ids: known first, dated snapshots dropped, rest sorted once each', async () => {
    stubFetch(() =>
      json({ data: ['zz', 'qwen-max', 'qwen-plus-20250101', 'qwen-plus', 'aa', 'zz', 'qwen-max-0919'].map((id) => ({ id })) }),
    );
    const result = await listProviderModels('https://dashscope.aliyuncs.com/compatible-mode/v1', 'sk-1');
    expect(result.models).toEqual(['qwen-plus', 'qwen-max', 'aa', 'zz']);
  });

  it('sends Anthropic keys as x-api-key', async () => {
    const sent = stubFetch(() => json({ data: [{ id: 'claude-x' }] }));
    await listProviderModels('https://api.anthropic.com/v1', 'sk-ant-123');
    const headers = new Headers(sent[0].init?.headers);
    expect([headers.get('x-api-key'), headers.get('anthropic-version'), headers.has('authorization')]).toEqual([
      'sk-ant-123', '2023-06-01', false,
    ]);
  });

  it('falls back to the Ollama tag list, and words the failures', async () => {
    const sent = stubFetch((url) =>
      url.endsWith('/api/tags') ? json({ models: [{ name: 'qwen2.5-coder:14b' }, { name: '' }, { name: 'deepseek-r1:14b' }] }) : json({}, 404),
    );
    expect(await listProviderModels('http://127.0.0.1:11434/v1', '')).toEqual({
      success: true, models: ['qwen2.5-coder:14b', 'deepseek-r1:14b'],
    });
    expect(sent[1].url).toBe('http://127.0.0.1:11434/api/tags');

    const cases: [() => Response, string][] = [
      [() => json({}, 500, 'Internal Server Error'), '拉取失败 [HTTP 500]：Internal Server Error'],
      [() => json({}, 404, ''), '拉取失败 [HTTP 404]：接口未开放模型查询列表，请在输入框直接填写模型名'],
      [() => json({ data: [] }), '接口返回成功但模型列表为空，请在输入框手动填入模型名'],
      [() => { throw new TypeError('Failed to fetch: something odd'); }, '网络连接异常：something odd。如无法直连，请检查 Base URL 或代理设置'],
    ];
    for (const [reply, message] of cases) {
      stubFetch(reply);
      expect(await listProviderModels('https://x/v1', 'k')).toEqual({ success: false, models: [], message });
    }
    expect((await listProviderModels('  ', 'k')).message).toBe('请先填写 API 接口地址 (Base URL)');
  });
});

describe('testModelConnection', () => {
  it('answers the status texts', async () => {
    const cases: [number, string, unknown, string, string, string][] = [
      [400, 'Bad Request', {}, 'https://x/v1', 'qwen-video-max', '请求参数无效或模型不兼容 [400]：Bad Request（提示：「qwen-video-max」为多媒体/图像生成模型，不支持标准文本对话与代码分析接口。请更换为「qwen-plus」或「qwen2.5-coder-32b-instruct」等文本大模型）。'],
      [400, 'Bad Request', { error: { message: 'bad' } }, 'https://x/v1', 'm', '请求参数无效或模型不兼容 [400]：bad'],
      [401, '', { error: { message: 'no' } }, 'https://token-plan.x/v1', 'm', '认证失败 [401]：API Key 无效或未授权，请检查密钥是否正确复制。：no（提示：当前选中的是「Token Plan 订阅」专用节点。若您的 API Key 是在控制台「按量付费」标签下创建的，请切换为上方第一个【按量付费 (dashscope.aliyuncs.com)】节点即可正常验证）。'],
      [402, '', 'not json', 'https://x/v1', 'm', '账户余额不足 [402]：API 额度已用尽或账户欠费，请前往服务商控制台充值。'],
      [404, '', { error: { message: 'gone' } }, 'https://x/v1', 'gpt-4o', '模型不存在 [404]：该服务商未提供名为「gpt-4o」的模型，请核对模型名称是否准确。：gone'],
      [404, '', {}, 'https://dashscope.aliyuncs.com/v1', 'gpt-4o', '模型不存在 [404]：该服务商未提供名为「gpt-4o」的模型，请核对模型名称是否准确。（提示：阿里通义千问接口仅支持通义千问系列模型，未提供「gpt-4o」这类第三方模型。请在模型列表中选择「qwen-plus」或输入「qwen2.5-coder-32b-instruct」、「qwen-max」等千问官方模型）。'],
      [429, '', { error: { message: 'slow down' } }, 'https://x/v1', 'm', '调用受限 [429]：并发超过限额或调用配额耗尽。：slow down'],
      [503, 'Service Unavailable', {}, 'https://x/v1', 'm', '连接失败 [HTTP 503]：Service Unavailable'],
      [500, 'Internal Server Error', { error: { message: 'boom' } }, 'https://x/v1', 'm', '连接失败 [HTTP 500]：boom'],
    ];
    for (const [status, statusText, body, base, model, message] of cases) {
      stubFetch(() => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText }));
      expect(await testModelConnection(base, 'sk-12345678', model)).toEqual({ success: false, message });
    }
  });

  it('answers success with the latency, and a thrown failure with it too', async () => {
    stubFetch(() => json({ choices: [] }));
    const ok = await testModelConnection('https://x/v1', 'k', ' gpt-4o ');
    expect(ok.success).toBe(true);
    expect(ok.message).toBe(`验证成功！模型「gpt-4o」响应正常 (延迟 ${ok.latencyMs}ms)，API 密钥与额度有效。`);

    stubFetch(() => { throw new TypeError('Failed to fetch: something odd'); });
    const failed = await testModelConnection('https://x/v1', 'k', 'gpt-4o');
    expect(failed).toEqual({ success: false, message: '网络连接超时或无法触达：something odd', latencyMs: expect.any(Number) });
  });

  it('says why a request was not answered in the interface language, without the address', async () => {
    const inLanguage = (code: string) => i18n.getFixedT(code) as unknown as TranslateFn;
    const refused = "Failed to fetch: error sending request for url (http://127.0.0.1:9/v1/chat/completions): Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
    const reset = 'Failed to fetch: error sending request for url (http://127.0.0.1:9/v1/chat/completions): Empty reply from server';
    const odd = 'Failed to fetch: error sending request for url (http://127.0.0.1:9/v1): odd failure at http://127.0.0.1:9/x';
    const cases: [string, string, string, string, string][] = [
      // A refusal is no time-out: it says what to check.
      ['refused', refused, 'Could not connect: nothing accepts connections at this address. Check that the service is running and that the Base URL is right', 'Keine Verbindung: An dieser Adresse nimmt kein Dienst Verbindungen an. Prüfen Sie, ob der Dienst läuft und ob die Base URL stimmt', '接続できません：このアドレスで接続を受け付けるサービスがありません。サービスが起動しているか、Base URL が正しいかを確認してください'],
      ['an unknown host', 'Failed to fetch: error sending request for url (http://nohost.invalid/v1/chat/completions): Could not resolve host: nohost.invalid', 'Could not connect: the host name of the Base URL was not found. Check the Base URL and the network', 'Keine Verbindung: Der Hostname der Base URL wurde nicht gefunden. Prüfen Sie die Base URL und das Netzwerk', '接続できません：Base URL のホスト名が見つかりません。Base URL とネットワークを確認してください'],
      // A service that closed the connection was reached: it is said as such.
      ['reset', reset, 'The service closed the connection without answering. Check the Base URL and any proxy in between', 'Der Dienst hat die Verbindung ohne Antwort geschlossen. Prüfen Sie die Base URL und einen Proxy dazwischen', 'サービスが応答せずに接続を閉じました。Base URL と途中のプロキシを確認してください'],
      ['a cause of its own', odd, 'The service timed out or could not be reached: odd failure at …', 'Zeitüberschreitung oder Dienst nicht erreichbar: odd failure at …', 'タイムアウトしたか接続できませんでした：odd failure at …'],
    ];
    for (const [name, thrown, en, de, ja] of cases) {
      stubFetch(() => { throw new TypeError(thrown); });
      for (const [language, expected] of [['en-US', en], ['de-DE', de], ['ja-JP', ja]]) {
        expect((await testModelConnection('https://x/v1', 'k', 'gpt-4o', undefined, inLanguage(language))).message, `${name} ${language}`).toBe(expected);
      }
    }
    stubFetch(() => { throw new TypeError(refused); });
    expect((await listProviderModels('https://x/v1', 'k', inLanguage('de-DE'))).message).toBe(
      'Netzwerkfehler: Verbindung abgelehnt. Ist der Dienst nicht direkt erreichbar, prüfen Sie die Base URL oder die Proxy-Einstellungen',
    );
  });

  it('speaks the interface language; the Chinese table says what the built-in texts say', async () => {
    const inLanguage = (code: string) => i18n.getFixedT(code) as unknown as TranslateFn;
    const cases: [number, unknown, string][] = [
      [401, { error: { message: 'no' } }, 'https://token-plan.x/v1'],
      [404, {}, 'https://dashscope.aliyuncs.com/v1'],
      [503, {}, 'https://x/v1'],
    ];
    for (const [status, body, base] of cases) {
      stubFetch(() => new Response(JSON.stringify(body), { status, statusText: 'Unavailable' }));
      const builtIn = await testModelConnection(base, 'k', 'gpt-4o');
      expect(await testModelConnection(base, 'k', 'gpt-4o', undefined, inLanguage('zh-CN'))).toEqual(builtIn);
      const english = (await testModelConnection(base, 'k', 'gpt-4o', undefined, inLanguage('en-US'))).message;
      expect(english).not.toMatch(/[\u3000-\u9fff\uff00-\uffef]/);
      expect(english).toContain(String(status));
    }
    stubFetch(() => json({ data: [{ id: 'gpt-4o' }, { id: 'dall-e-3' }] }));
    expect((await listProviderModels('https://x/v1', 'k', inLanguage('de-DE'))).message).toBe(
      '1 Chatmodell abgerufen (Bild-, Audio- und datierte Snapshot-Modelle ausgelassen)',
    );
    stubFetch(() => json({ choices: [] }));
    expect((await testModelConnection('https://x/v1', 'k', 'gpt-4o', undefined, inLanguage('en-US'))).message).toMatch(
      /^Connected\. The model “gpt-4o” answered \(\d+ ms\); the API key and quota work\.$/,
    );
  });

  it('refuses image models and missing fields without a request', async () => {
    const sent = stubFetch(() => json({}));
    expect((await testModelConnection('https://x/v1', 'k', 'wanx-v1')).message).toMatch(/^模型类型不匹配：「wanx-v1」为图像生成/);
    expect((await testModelConnection('', 'k', 'm')).message).toBe('请填写 API 接口地址 (Base URL)');
    expect((await testModelConnection('https://x/v1', 'k', ' ')).message).toBe('请填写或选择需要测试的模型名称');
    expect(sent).toHaveLength(0);
  });

  it('picks the protocol and body by provider, address and model', async () => {
    const cases: [string, string, string, string | undefined, string, object, Record<string, string | null>][] = [
      ['OpenRouter Claude stays OpenAI-compatible', 'https://openrouter.ai/api/v1', 'anthropic/claude-3.7-sonnet', 'openrouter',
        '/chat/completions', { max_tokens: 16 }, { authorization: 'Bearer sk-or-1', 'x-api-key': null }],
      ['Anthropic provider', 'https://proxy.example/v1', 'claude-3-7-sonnet', 'anthropic',
        '/messages', { max_tokens: 16 }, { authorization: null, 'x-api-key': 'sk-or-1', 'anthropic-version': '2023-06-01' }],
      ['Anthropic address without a provider id', 'https://api.anthropic.com/v1', 'claude-x', undefined,
        '/messages', { max_tokens: 16 }, { 'x-api-key': 'sk-or-1' }],
      ['DeepSeek V4', 'https://api.deepseek.com/v1', 'deepseek-v4-pro', 'deepseek',
        '/chat/completions', { thinking: { type: 'disabled' }, max_tokens: 32 }, {}],
      ['reasoning model', 'https://x/v1', 'o1-mini', 'openai', '/chat/completions', { max_tokens: 32 }, {}],
    ];
    for (const [name, base, model, provider, path, extra, headers] of cases) {
      const sent = stubFetch(() => json({}));
      await testModelConnection(base, 'sk-or-1', model, provider);
      expect(sent[0].url, name).toBe(base + path);
      expect(JSON.parse(String(sent[0].init?.body)), name).toEqual({
        model, messages: [{ role: 'user', content: 'Hi' }], ...extra,
      });
      const got = new Headers(sent[0].init?.headers);
      for (const [k, v] of Object.entries(headers)) expect(got.get(k), `${name}: ${k}`).toBe(v);
    }
  });
});
