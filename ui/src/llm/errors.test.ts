// @vitest-environment node
import { APICallError, JSONParseError, NoObjectGeneratedError, RetryError, TypeValidationError } from 'ai';
import i18next from 'i18next';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { z } from 'zod';
import '../app/i18n';
import {
  ModelRequestError,
  StructuredReplyError,
  describeLlmError,
  describeModelFailure,
  modelFailureDetails,
} from './errors';
import { ModelIdleTimeoutError, ModelReplyTooLargeError } from './idleTimeout';
import { providerShortName } from './providers';

const tagged = (provider: string) => Object.assign(new TypeError('Failed to fetch: refused'), { llmProvider: provider });

const status = (statusCode: number, body: string, headers: Record<string, string> = {}) =>
  new APICallError({
    message: 'Bad Gateway',
    url: 'http://127.0.0.1/v1/chat/completions',
    requestBodyValues: {},
    statusCode,
    responseBody: body,
    responseHeaders: headers,
  });

const validation = (() => {
  const result = z.object({ overview: z.object({ oneLiner: z.string() }), layers: z.array(z.string()).min(1) }).safeParse({
    overview: {},
    layers: [],
  });
  return new TypeValidationError({ value: { overview: {}, layers: [] }, cause: result.error });
})();

const noObject = (cause: Error | undefined, text: string, finishReason: 'stop' | 'length' = 'stop') =>
  new NoObjectGeneratedError({
    message: 'No object generated: response did not match schema.',
    cause,
    text,
    response: { id: 'r', timestamp: new Date(0), modelId: 'm' },
    usage: { inputTokens: 1, outputTokens: 1, totalTokens: 2 } as never,
    finishReason,
  });

describe('the short sentence of a failed request', () => {
  beforeAll(() => i18next.changeLanguage('en-US'));

  it.each([
    ['an error status with the service’s message', status(503, '{"error":{"message":"upstream overloaded"}}'), 'The model service answered HTTP 503: upstream overloaded.'],
    ['a long HTML error page', status(502, `<html>${'x'.repeat(5000)}</html>`), 'The model service answered HTTP 502.'],
    ['a rate limit with its wait', status(429, '{"error":{"message":"slow down"}}', { 'Retry-After': '30' }), 'The model service is limiting requests (HTTP 429) and asked to wait 30 s: slow down.'],
    ['a wait longer than a run does', new ModelRequestError({ kind: 'waitTooLong', retryAfterMs: 86_400_000, maxWaitMs: 60_000 }), 'The model service is limiting requests and asked to wait 24 h, longer than the 60 s a run waits.'],
    ['a reset, with the transport’s reason', new TypeError('Failed to fetch: error sending request for url (http://x/v1): Recv failure: Connection reset by peer'), /\(Recv failure: Connection reset by peer\)\.$/],
    ['a body cut after the head', new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, statusCode: 200, cause: new TypeError('Failed to fetch: connection reset') }), 'The connection broke while the reply was arriving (connection reset).'],
    ['a silent service', new ModelIdleTimeoutError(600, true), 'The model sent no answer within 600 s.'],
    ['a reply past the size bound, inside the SDK’s error', new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, cause: new ModelReplyTooLargeError(9 * 1024 * 1024) }), 'The reply was far longer than asked (9 MB) and was refused.'],
    ['prose instead of JSON', noObject(new JSONParseError({ text: 'Sure! Here is', cause: new Error('x') }), 'Sure! Here is'), 'The reply was not JSON.'],
    ['JSON of another shape', noObject(validation, '{"overview":{}}'), 'The reply did not have the expected form (overview.oneLiner, layers).'],
    ['a structured reply cut at the limit', noObject(undefined, '{"a":', 'length'), 'The reply was cut off at the output limit before it was finished.'],
    ['three requests in all', new RetryError({ message: 'Failed after 3 attempts', reason: 'maxRetriesExceeded', errors: [status(500, ''), status(500, ''), status(500, '')] }), 'The model service answered HTTP 500 (3 requests sent).'],
    ['the same failure twice is said once', new StructuredReplyError(new TypeError('Failed to fetch: refused'), new TypeError('Failed to fetch: refused'), 2), /^DeepSeek API could not be reached \(refused\) \(2 requests sent\)\.$/],
    ['two different failures', new StructuredReplyError(noObject(validation, '{}'), new ModelRequestError({ kind: 'notJson' }), 2), 'The reply did not have the expected form (overview.oneLiner, layers); asked again as plain text: the reply was not JSON (2 requests sent).'],
    ['a failure of our own stays as it is', new Error('The model API key is invalid or missing'), 'The model API key is invalid or missing.'],
  ])('%s', (_name, error, expected) => {
    const text = describeModelFailure(error);
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect(text).toMatch(expected);
    expect(text.length).toBeLessThan(300);
  });

  it('keeps the raw reply and the failed fields for the details, not for the sentence', () => {
    const error = new StructuredReplyError(noObject(validation, '{"overview":{},"secret":"raw reply"}'));
    expect(error.message).not.toContain('raw reply');
    expect(modelFailureDetails(error)).toMatch(/overview\.oneLiner: [\s\S]*raw reply/);
  });
});

describe('describeLlmError', () => {
  beforeAll(() => i18next.changeLanguage('zh-CN'));
  afterAll(() => i18next.changeLanguage('en-US'));

  it.each([
    [undefined, '未知错误'],
    ['', '未知错误'],
    [false, '未知错误'],
    [new Error('Failed to process successful response', { cause: new Error('reset') }), /^DeepSeek API 传输中断（底层信息：reset）：已与接口建立连接/],
    [tagged('OpenRouter'), '网络连接失败（refused）：无法连接到 OpenRouter API，请检查网络连接、系统代理或科学上网工具设置。'],
    [new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), /^网络连接失败（ECONNREFUSED）：无法连接到 \S+ API/],
    [new Error('Invalid JSON response'), '模型返回的内容未能解析为标准 JSON 格式（可能因内容被截断或含有未转义字符），建议重新尝试生成。'],
    [new Error('No object generated: could not parse the response.'), /^大模型返回正文为空：模型在响应中未包含有效正文。/],
    [new Error('boom', { cause: new Error('deeper') }), 'boom (deeper)'],
    [new Error('boom deeper', { cause: new Error('deeper') }), 'boom deeper'],
    ['plain text', 'plain text'],
  ])('%s', (error, expected) => {
    const text = describeLlmError(error);
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect(text).toMatch(expected);
  });

  it('keeps the empty-reply text for a failed structured request and adds what happened', () => {
    expect(describeLlmError(new StructuredReplyError(status(500, '{"error":{"message":"overloaded"}}')))).toMatch(
      /^大模型返回正文为空（底层信息：模型服务返回 HTTP 500：overloaded）：模型在响应中未包含有效正文。/,
    );
    expect(describeLlmError(new StructuredReplyError(new ModelRequestError({ kind: 'noChapters' })))).toMatch(
      /^大模型返回正文为空（底层信息：回复中没有任何章节）：/,
    );
  });

  it('names the service given by the caller, in the interface language', async () => {
    expect(describeLlmError(new TypeError('Failed to fetch'), 'Ollama')).toContain('无法连接到 Ollama API');
    await i18next.changeLanguage('de-DE');
    expect(describeLlmError(new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), 'Ollama')).toBe(
      'Netzwerkverbindung fehlgeschlagen (ECONNREFUSED): Die Ollama-API ist nicht erreichbar. Bitte prüfen Sie Netzwerkverbindung und Proxy-Einstellungen.',
    );
    // The custom service is named in the same language as the text around it.
    expect(describeLlmError(new TypeError('Failed to fetch'), providerShortName('custom'))).toContain(
      'Eigener OpenAI-kompatibler Dienst',
    );
    expect(describeModelFailure(status(503, '{"error":{"message":"busy"}}'))).toBe('Der Modelldienst antwortete mit HTTP 503: busy.');
  });
});
