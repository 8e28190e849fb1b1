// @vitest-environment node
// @vitest-environment node
// The client against the loopback peers, through the real AI SDK providers and
// the real HTTP stack (outside the application the page's own fetch is used).
import { createAnthropic } from '@ai-sdk/anthropic';
import { createOpenAI } from '@ai-sdk/openai';
import { streamText } from 'ai';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { z } from 'zod';
import { startAnthropicPeer, startOllamaPeer, startOpenAiPeer } from '../../../tests/peers/index.mjs';
import { listProviderModels, testModelConnection } from './models';
import { generateStructured } from './structured';

const KEY = 'sk-peer-secret-12345';
const Outline = z.object({ title: z.string(), chapters: z.array(z.object({ id: z.string() })) });

let openai: Awaited<ReturnType<typeof startOpenAiPeer>>;
let anthropic: Awaited<ReturnType<typeof startAnthropicPeer>>;
let ollama: Awaited<ReturnType<typeof startOllamaPeer>>;

beforeAll(async () => {
  [openai, anthropic, ollama] = await Promise.all([startOpenAiPeer(), startAnthropicPeer(), startOllamaPeer()]);
});
afterAll(async () => {
  await Promise.all([openai.close(), anthropic.close(), ollama.close()]);
});

describe('against the OpenAI-compatible peer', () => {
  it('repairs a structured reply cut short and keeps the key out of the log', async () => {
    openai.script.push({ text: '{"title":"Book","chapters":[{"id":"c1"},{"id":"c2"},{"id":"c' });
    const model = createOpenAI({ apiKey: KEY, baseURL: `${openai.url}/v1` }).chat('deepseek-chat');
    const value = await generateStructured({ model, schema: Outline, system: 's', prompt: 'p' });
    expect(value).toEqual({ title: 'Book', chapters: [{ id: 'c1' }, { id: 'c2' }] });
    const last = openai.chatRequests().at(-1)!;
    expect(last.headers['x-quorvelant-structured']).toBe('true');
    expect(openai.sawKey(KEY)).toBe(true);
    expect(JSON.stringify(openai.log)).not.toContain(KEY);
  });

  it('streams the pieces in order', async () => {
    openai.script.push({ chunks: ['Hel', 'lo ', 'world'] });
    const model = createOpenAI({ apiKey: KEY, baseURL: `${openai.url}/v1` }).chat('gpt-4o');
    const pieces: string[] = [];
    for await (const piece of streamText({ model, prompt: 'hi' }).textStream) pieces.push(piece);
    expect(pieces.join('')).toBe('Hello world');
    expect(openai.chatRequests().at(-1)!.body.stream).toBe(true);
  });

  it('lists models and words an error status from the service', async () => {
    expect((await listProviderModels(`${openai.url}/v1`, KEY)).models).toEqual(['deepseek-chat', 'gpt-4o']);
    openai.script.push({ status: 404, message: 'The model `nope` does not exist' });
    expect(await testModelConnection(`${openai.url}/v1/chat/completions`, KEY, 'nope', 'openai')).toEqual({
      success: false,
      message: '模型不存在 [404]：该服务商未提供名为「nope」的模型，请核对模型名称是否准确。：The model `nope` does not exist',
    });
  });
});

describe('against the Anthropic and Ollama peers', () => {
  it('gets a structured object over the Messages protocol and tests the connection there', async () => {
    anthropic.script.push({ text: '{"title":"A","chapters":[]}' });
    const model = createAnthropic({ apiKey: KEY, baseURL: `${anthropic.url}/v1` }).messages('claude-3-7-sonnet-20250219');
    expect(await generateStructured({ model, schema: Outline, system: 's', prompt: 'p' })).toEqual({ title: 'A', chapters: [] });

    const result = await testModelConnection(`${anthropic.url}/v1`, KEY, 'claude-3-7-sonnet-20250219', 'anthropic');
    expect(result.success).toBe(true);
    const last = anthropic.log.at(-1)!;
    expect([last.path, last.headers['anthropic-version'], last.headers.authorization]).toEqual([
      '/v1/messages', '2023-06-01', undefined,
    ]);
    expect(anthropic.sawKey(KEY)).toBe(true);
  });

  it('falls back to the Ollama tag list', async () => {
    expect(await listProviderModels(`${ollama.url}/ollama/v1`, '')).toEqual({
      success: true,
      models: ['qwen2.5-coder:14b', 'deepseek-r1:14b'],
    });
    expect(ollama.log.map((e) => e.path)).toEqual(['/ollama/v1/models', '/ollama/api/tags']);
  });
});
