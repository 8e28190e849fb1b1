import i18next from 'i18next';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import '../app/i18n';
import { describeLlmError, StructuredReplyError } from './errors';
import { providerShortName } from './providers';

const tagged = (provider: string) => Object.assign(new TypeError('Failed to fetch: refused'), { llmProvider: provider });

describe('describeLlmError', () => {
  beforeAll(() => i18next.changeLanguage('zh-CN'));
  afterAll(() => i18next.changeLanguage('en-US'));

  it.each([
    [undefined, '未知错误'],
    ['', '未知错误'],
    [false, '未知错误'],
    [new Error('Failed to process successful response', { cause: new Error('reset') }), /^DeepSeek API 传输中断（底层信息：reset）：已与接口建立连接/],
    [tagged('OpenRouter'), '网络连接失败：无法连接到 OpenRouter API，请检查网络连接、系统代理或科学上网工具设置。'],
    [new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), /^网络连接失败（ECONNREFUSED）：无法连接到 \S+ API/],
    [new Error('Invalid JSON response'), '模型返回的内容未能解析为标准 JSON 格式（可能因内容被截断或含有未转义字符），建议重新尝试生成。'],
    [new Error('No object generated: could not parse the response.'), /^大模型返回正文为空：模型在响应中未包含有效正文。/],
    [new StructuredReplyError('a', 'b'), /^大模型返回正文为空：/],
    [new Error('boom', { cause: new Error('deeper') }), 'boom (deeper)'],
    [new Error('boom deeper', { cause: new Error('deeper') }), 'boom deeper'],
    ['plain text', 'plain text'],
  ])('%s', (error, expected) => {
    const text = describeLlmError(error);
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect(text).toMatch(expected);
  });

  it('names the service given by the caller', () => {
    expect(describeLlmError(new TypeError('Failed to fetch'), 'Ollama')).toContain('无法连接到 Ollama API');
  });

  it('speaks the interface language, without jargon in Chinese either', async () => {
    expect(new StructuredReplyError('a', 'b').message).toBe('模型未能给出可读取的结构化结果。按格式要求请求时：a；改用纯文本请求时：b');
    await i18next.changeLanguage('de-DE');
    expect(describeLlmError(new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), 'Ollama')).toBe(
      'Netzwerkverbindung fehlgeschlagen (ECONNREFUSED): Die Ollama-API ist nicht erreichbar. Bitte prüfen Sie Netzwerkverbindung und Proxy-Einstellungen.',
    );
    // The custom service is named in the same language as the text around it.
    expect(describeLlmError(new TypeError('Failed to fetch'), providerShortName('custom'))).toContain(
      'Eigener OpenAI-kompatibler Dienst',
    );
    expect(new StructuredReplyError(new Error('Invalid JSON response'), 'x').message).toMatch(
      /^Das Modell hat keine lesbare strukturierte Antwort gegeben\. Mit Formatvorgabe: Die Antwort des Modells ließ sich nicht/,
    );
    await i18next.changeLanguage('zh-CN');
  });
});
