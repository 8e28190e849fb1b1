// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import i18n from '../app/i18n';
import { llmFetch, rewriteLlmRequestBody } from './fetch';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

const DS = 'https://api.deepseek.com/v1/chat/completions';
const SF = 'https://api.siliconflow.cn/v1/chat/completions';
const schemaFormat = { type: 'json_schema', json_schema: { name: 'x', schema: { type: 'object' }, strict: false } };

describe('rewriteLlmRequestBody', () => {
  const cases: { name: string; url: string; body: object; headers?: unknown; expected: object | null }[] = [
    {
      name: 'structured reasoner on DeepSeek goes to the chat model',
      url: DS,
      body: { model: 'deepseek-reasoner', response_format: { type: 'json_object' } },
      expected: { model: 'deepseek-chat', response_format: { type: 'json_object' } },
    },
    {
      name: 'reasoner without any structured sign keeps its model',
      url: DS,
      body: { model: 'deepseek-reasoner', messages: [{ role: 'user', content: 'hi' }] },
      expected: null,
    },
    {
      name: 'a JSON-only prompt marks the request as structured',
      url: DS,
      body: { model: 'deepseek-reasoner', messages: [{ role: 'user', content: '…只输出一个 JSON 对象。' }] },
      expected: { model: 'deepseek-chat', messages: [{ role: 'user', content: '…只输出一个 JSON 对象。' }] },
    },
    {
      name: 'the structured header of a plain record marks it too',
      url: DS,
      body: { model: 'deepseek-reasoner' },
      headers: { 'x-quorvelant-structured': 'true' },
      expected: { model: 'deepseek-chat' },
    },
    {
      name: 'a Headers object is asked case-insensitively',
      url: DS,
      body: { model: 'deepseek-r1' },
      headers: new Headers({ 'X-Quorvelant-Structured': 'true' }),
      expected: { model: 'deepseek-chat' },
    },
    {
      name: 'a record with another spelling of the header is not structured',
      url: DS,
      body: { model: 'deepseek-reasoner' },
      headers: { 'X-Quorvelant-Structured': 'true' },
      expected: null,
    },
    {
      name: 'V4 below the floor doubles max_tokens and turns thinking off (new keys last)',
      url: DS,
      body: { model: 'deepseek-v4-pro', max_tokens: 8192, stream: false },
      expected: { model: 'deepseek-v4-pro', max_tokens: 16384, stream: false, thinking: { type: 'disabled' } },
    },
    {
      name: 'V4 at or above the floor keeps max_tokens',
      url: DS,
      body: { model: 'deepseek-v4-pro', max_tokens: 20000 },
      expected: { model: 'deepseek-v4-pro', max_tokens: 20000, thinking: { type: 'disabled' } },
    },
    {
      name: 'V4 without max_tokens gets the floor',
      url: 'http://127.0.0.1:9/v1/chat/completions',
      body: { model: 'deepseek-v4-flash' },
      expected: { model: 'deepseek-v4-flash', thinking: { type: 'disabled' }, max_tokens: 16384 },
    },
    {
      name: 'SiliconFlow serving a V4 model is not DeepSeek',
      url: SF,
      body: { model: 'deepseek-ai/DeepSeek-V4-Pro', max_tokens: 8192 },
      expected: null,
    },
    {
      name: 'every service gets a bare json_object format',
      url: SF,
      body: { model: 'Qwen/Qwen2.5-Coder-32B-Instruct', response_format: schemaFormat },
      expected: { model: 'Qwen/Qwen2.5-Coder-32B-Instruct', response_format: { type: 'json_object' } },
    },
    {
      name: 'a structured R1 on another service keeps its name',
      url: 'http://127.0.0.1:11434/v1/chat/completions',
      body: { model: 'deepseek-r1:14b', response_format: { type: 'json_object' } },
      expected: null,
    },
  ];
  it.each(cases)('$name', ({ url, body, headers, expected }) => {
    const out = rewriteLlmRequestBody(url, JSON.stringify(body), headers);
    if (expected === null) expect(out).toBeNull();
    else expect(out).toBe(JSON.stringify(expected));
  });

  it('leaves bodies that are not JSON objects alone', () => {
    for (const body of ['not json', '[1,2]', 'null', '']) {
      expect(rewriteLlmRequestBody(DS, body)).toBeNull();
    }
  });
});

describe('llmFetch', () => {
  it('refuses to be created outside the desktop application', () => {
    expect(() => llmFetch('deepseek')).toThrow(/^AI 请求需要在 Quorvelant 桌面应用中运行，/);
  });
});
