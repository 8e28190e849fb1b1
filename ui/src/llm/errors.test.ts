import { describe, expect, it } from 'vitest';
import { describeLlmError } from './errors';

const tagged = (provider: string) => Object.assign(new TypeError('Failed to fetch: refused'), { llmProvider: provider });

describe('describeLlmError', () => {
  it.each([
    [undefined, '未知错误'],
    ['', '未知错误'],
    [false, '未知错误'],
    [new Error('Failed to process successful response', { cause: new Error('reset') }), /^DeepSeek API 传输中断（底层信息：reset）：已与接口建立连接/],
    [tagged('OpenRouter'), '网络连接失败：无法连接到 OpenRouter API，请检查网络连接、系统代理或科学上网工具设置。'],
    [new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), /^网络连接失败（ECONNREFUSED）：无法连接到 \S+ API/],
    [new Error('Invalid JSON response'), '模型返回的内容未能解析为标准 JSON 格式（可能因内容被截断或含有未转义字符），建议重新尝试生成。'],
    [new Error('No object generated: could not parse the response.'), /^大模型返回正文为空：模型在响应中未包含有效正文。/],
    ['结构化 JSON 解析失败。schema 模式: a；文本回退: b', /^大模型返回正文为空：/],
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
});
