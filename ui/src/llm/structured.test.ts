// @vitest-environment node
import { createOpenAI } from '@ai-sdk/openai';
import { beforeAll, describe, expect, it } from 'vitest';
import { z } from 'zod';
import { uiLanguageReady } from '../app/i18n';
import { StructuredReplyError } from './errors';
import { extractJsonText, generateStructured, JSON_ONLY_INSTRUCTION, repairTruncatedJson } from './structured';

// The failure texts come from the message table, which loads after the import.
beforeAll(() => uiLanguageReady);

describe('extractJsonText', () => {
  it.each([
    ['```json\n{"a":1}\n```', '{"a":1}'],
    ['```JSON\n{"a":1}', '{"a":1}'],
    ['Here it is:\n```\n[1,2]\n```\nDone.', '[1,2]'],
    ['``````\n```json\n{"b":2}\n```', '{"b":2}'],
    ['Sure! {"a":1} Hope that helps.', '{"a":1} Hope that helps.'],
    ['list: [1] and {"a":1}', '[1] and {"a":1}'],
    ['no json here', 'no json here'],
  ])('%j -> %j', (reply, expected) => {
    expect(extractJsonText(reply)).toBe(expected);
  });

  it('fails on a blank reply', () => {
    expect(() => extractJsonText('  \n ')).toThrow('模型返回为空。');
  });
});

describe('repairTruncatedJson', () => {
  it.each([
    ['prose around a complete object', 'Intro {"a":1,"b":[1,2]} trailing words', '{"a":1,"b":[1,2]}'],
    [
      'cut inside the third chapter',
      '{"title":"T","chapters":[{"id":"c1","t":"a"},{"id":"c2","t":"b"},{"id":"c3","t":"hal',
      '{"title":"T","chapters":[{"id":"c1","t":"a"},{"id":"c2","t":"b"}]}',
    ],
    ['cut after a key and its colon', '{"a":1,"b":', '{"a":1}'],
    ['only a string, cut in the middle', '{"text":"hello wor', '{"text":"hello wor"}'],
    ['brackets inside strings do not count', '{"a":"x}]","b":[{"c":"{"},{"d":', '{"a":"x}]","b":[{"c":"{"}]}'],
    ['escaped quotes inside strings', '{"a":"say \\"hi\\"","b":[1,', '{"a":"say \\"hi\\"","b":[1]}'],
    ['already valid stays as is', '  [1, 2]  ', '[1, 2]'],
  ])('%s', (_name, input, expected) => {
    const out = repairTruncatedJson(input);
    expect(out).toBe(expected);
    expect(() => JSON.parse(String(out))).not.toThrow();
  });

  it('returns what it cannot help with unchanged', () => {
    for (const value of [42, null, '', 'no brackets at all']) expect(repairTruncatedJson(value)).toBe(value);
  });
});

// ------------------------------------------------------------------ end to end through the SDK

function completion(text: string) {
  return {
    id: 'c', object: 'chat.completion', created: 1, model: 'm',
    choices: [{ index: 0, message: { role: 'assistant', content: text }, finish_reason: 'stop' }],
    usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 },
  };
}

/** A real OpenAI-compatible model whose server answers the scripted replies in turn. */
function scriptedModel(modelId: string, replies: string[]) {
  const requests: { body: Record<string, unknown>; headers: Headers }[] = [];
  const fetch = async (_url: RequestInfo | URL, init?: RequestInit) => {
    requests.push({ body: JSON.parse(String(init?.body)), headers: new Headers(init?.headers) });
    const text = replies[Math.min(requests.length - 1, replies.length - 1)];
    return new Response(JSON.stringify(completion(text)), { headers: { 'Content-Type': 'application/json' } });
  };
  const provider = createOpenAI({ apiKey: 'test-key', baseURL: 'http://127.0.0.1:9/v1', fetch });
  return { model: provider.chat(modelId), requests };
}

const Outline = z.object({ title: z.string(), chapters: z.array(z.object({ id: z.string() })) });

describe('generateStructured', () => {
  it('repairs a structured reply cut short, in one request', async () => {
    const { model, requests } = scriptedModel('deepseek-chat', [
      '```json\n{"title":"T","chapters":[{"id":"c1"},{"id":"c2"},{"id":"c',
    ]);
    const value = await generateStructured({ model, schema: Outline, system: 's', prompt: 'p', temperature: 0.3 });
    expect(value).toEqual({ title: 'T', chapters: [{ id: 'c1' }, { id: 'c2' }] });
    expect(requests).toHaveLength(1);
    const body = requests[0].body;
    expect((body.response_format as { type: string }).type).toBe('json_schema');
    expect(body.max_tokens).toBe(8192);
    expect(requests[0].headers.get('x-quorvelant-structured')).toBe('true');
  });

  it('falls back to a JSON-only text request when the reply fails the schema', async () => {
    const { model, requests } = scriptedModel('gemini-2.5-flash', [
      '{"title":"T","chapters":"not a list"}',
      'Here: {"title":"T2","chapters":[{"id":"x"}]}',
    ]);
    const value = await generateStructured({ model, schema: Outline, system: 'sys', prompt: 'ask' });
    expect(value).toEqual({ title: 'T2', chapters: [{ id: 'x' }] });
    expect(requests).toHaveLength(2);
    const second = requests[1].body as { messages: { content: string }[]; temperature: number; max_tokens: number };
    expect(second.messages.map((m) => m.content)).toEqual(['sys' + JSON_ONLY_INSTRUCTION, 'ask' + JSON_ONLY_INSTRUCTION]);
    expect([second.temperature, second.max_tokens]).toEqual([0.2, 16384]);
    expect(requests[1].body.response_format).toBeUndefined();
    expect(requests[1].headers.get('x-quorvelant-structured')).toBe('true');
  });

  it('says what came back, once, when nothing usable comes back twice', async () => {
    const { model, requests } = scriptedModel('m', ['I cannot do that.']);
    const failure = generateStructured({ model, schema: Outline, system: 's', prompt: 'p', maxOutputTokens: 100 });
    await expect(failure).rejects.toBeInstanceOf(StructuredReplyError);
    await expect(failure).rejects.toThrow(/^The reply was not JSON \(2 requests sent\)\.$/);
    expect(requests).toHaveLength(2);
  });
});
