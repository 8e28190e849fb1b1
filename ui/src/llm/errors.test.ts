// @vitest-environment node
import { APICallError, InvalidResponseDataError, JSONParseError, NoObjectGeneratedError, RetryError, TypeValidationError } from 'ai';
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
import { providerMessageName } from './providers';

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
    ['a wait longer than Quorvelant waits, with the service’s words', new ModelRequestError({ kind: 'waitTooLong', retryAfterMs: 86_400_000, maxWaitMs: 60_000, providerMessage: 'daily quota used up' }), 'The model service is limiting requests and asked to wait 24 h, longer than the 60 s Quorvelant waits: daily quota used up.'],
    ['a refused connection, its cause in our words', new TypeError('Failed to fetch: error sending request for url (http://127.0.0.1:9/v1): Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server'), 'Could not connect to the service “DeepSeek” (connection refused).'],
    ['a reset before any byte is no unreachable service', new TypeError('Failed to fetch: error sending request for url (http://x/v1): Empty reply from server'), 'The service “DeepSeek” closed the connection without answering.'],
    ['a reset mid-body, without the transport’s words or address', new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, statusCode: 200, cause: new TypeError('Failed to fetch: error reading response body from url (http://127.0.0.1:5/v1/chat/completions): Recv failure: Connection reset by peer') }), 'The connection broke while the reply was arriving.'],
    ['a body that stopped coming', new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, statusCode: 200, cause: new TypeError('Failed to fetch: Operation timed out after 90001 milliseconds') }), 'The connection broke while the reply was arriving (timed out).'],
    ['a silent service', new ModelIdleTimeoutError(600, true), 'The model sent no answer within 600 s.'],
    ['a reply past the size bound, inside the SDK’s error', new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, cause: new ModelReplyTooLargeError(8 * 1024 * 1024) }), 'The reply was far longer than asked (more than 8 MB) and was refused.'],
    ['a reply whose head declared its size', new ModelReplyTooLargeError(20 * 1024 * 1024, true), 'The reply was far longer than asked (20 MB) and was refused.'],
    ['prose instead of JSON', noObject(new JSONParseError({ text: 'Sure! Here is', cause: new Error('x') }), 'Sure! Here is'), 'The reply was not JSON.'],
    ['JSON of another shape', noObject(validation, '{"overview":{}}'), 'The reply did not have the expected form (overview.oneLiner, layers).'],
    ['a structured reply cut at the limit', noObject(undefined, '{"a":', 'length'), 'The reply was cut off at the output limit before it was finished.'],
    ['three requests in all', new RetryError({ message: 'Failed after 3 attempts', reason: 'maxRetriesExceeded', errors: [status(500, ''), status(500, ''), status(500, '')] }), 'The model service answered HTTP 500 (3 requests sent).'],
    ['the same failure twice is said once', new StructuredReplyError(new TypeError('Failed to fetch: refused'), new TypeError('Failed to fetch: refused'), 2), 'Could not connect to the service “DeepSeek” (connection refused) (2 requests sent).'],
    ['two different failures', new StructuredReplyError(noObject(validation, '{}'), new ModelRequestError({ kind: 'notJson' }), 2), 'The reply did not have the expected form (overview.oneLiner, layers); asked again as plain text: the reply was not JSON (2 requests sent).'],
    ['a failure of our own stays as it is', new Error('The model API key is invalid or missing'), 'The model API key is invalid or missing.'],
  ])('%s', (_name, error, expected) => {
    const text = describeModelFailure(error);
    if (typeof expected === 'string') expect(text).toBe(expected);
    else expect(text).toMatch(expected);
    expect(text.length).toBeLessThan(300);
    expect(text).not.toMatch(/https?:|127\.0\.0\.1|error (sending|reading)/);
  });

  it('keeps the failed fields, how they failed and the raw reply for the details, in the interface language', async () => {
    const error = new StructuredReplyError(noObject(validation, '{"overview":{},"secret":"raw reply"}'));
    expect(error.message).not.toContain('raw reply');
    expect(modelFailureDetails(error)).toBe(
      'Fields that did not fit:\noverview.oneLiner: missing\nlayers: empty\n\nThe reply as received:\n{"overview":{},"secret":"raw reply"}',
    );
    await i18next.changeLanguage('de-DE');
    expect(modelFailureDetails(error)).toMatch(/^Felder, die nicht passten:\noverview\.oneLiner: fehlt\nlayers: leer\n\nDie Antwort, wie sie ankam:/);
    await i18next.changeLanguage('en-US');
  });
});

describe('describeLlmError', () => {
  beforeAll(() => i18next.changeLanguage('zh-CN'));
  afterAll(() => i18next.changeLanguage('en-US'));

  it.each([
    [undefined, '未知错误'],
    ['', '未知错误'],
    [false, '未知错误'],
    [new Error('Failed to process successful response', { cause: new Error('Operation timed out') }), '回复传输途中连接中断（连接超时）。服务当前不可用或负载过高，请稍后重试。'],
    [tagged('openrouter'), '无法连接到服务“OpenRouter”（连接被拒绝）。请确认该服务正在运行，并在「系统设置 -> AI 模型配置」中核对 API 地址（Base URL）是否正确。'],
    [new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), /^无法连接到服务“DeepSeek \(深度求索\)”（连接被拒绝）。请确认该服务正在运行/],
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

  it('says what failed in a structured request, and keeps the empty-reply text for a reply without text', () => {
    expect(describeLlmError(new StructuredReplyError(status(500, '{"error":{"message":"overloaded"}}')))).toBe(
      '模型服务返回 HTTP 500：overloaded。服务当前不可用或负载过高，请稍后重试。',
    );
    expect(describeLlmError(new StructuredReplyError(new ModelRequestError({ kind: 'noChapters' })))).toBe(
      '回复中没有任何章节。请重试；若仍如此，请换用更能遵循 JSON 指令的模型。',
    );
    expect(describeLlmError(new StructuredReplyError(new ModelRequestError({ kind: 'empty' }), new ModelRequestError({ kind: 'empty' }), 2))).toMatch(
      /^大模型返回正文为空（底层信息：回复为空（共发送 2 次请求））：模型在响应中未包含有效正文。/,
    );
  });

  it('names the service given by the caller, in the interface language', async () => {
    expect(describeLlmError(new TypeError('Failed to fetch'), 'Ollama')).toBe('无法连接到服务“Ollama”。请检查网络连接和代理设置，然后重试。');
    await i18next.changeLanguage('de-DE');
    expect(describeLlmError(new TypeError('fetch failed', { cause: 'ECONNREFUSED' }), 'Ollama')).toBe(
      'Der Dienst „Ollama“ ist nicht erreichbar (Verbindung abgelehnt). Prüfen Sie, ob der Dienst läuft und ob seine API-Adresse (Base URL) unter Einstellungen → KI-Modell stimmt.',
    );
    // The custom service is named as the settings name it, in the same language as the text around it.
    expect(describeLlmError(new TypeError('Failed to fetch'), providerMessageName('custom'))).toContain(
      '„Benutzerdefiniert (OpenAI-kompatibel)“',
    );
    expect(describeModelFailure(status(503, '{"error":{"message":"busy"}}'))).toBe('Der Modelldienst antwortete mit HTTP 503: busy.');
    // A failure met in one language and said in another names the custom service in the language it is said in.
    const reset = Object.assign(new TypeError('Failed to fetch: error sending request for url (http://x/v1): Empty reply from server'), { llmProvider: 'custom' });
    await i18next.changeLanguage('en-US');
    const failure = new StructuredReplyError(reset);
    await i18next.changeLanguage('de-DE');
    expect(describeLlmError(failure)).toMatch(/^Der Dienst „Benutzerdefiniert \(OpenAI-kompatibel\)“ hat die Verbindung ohne Antwort geschlossen\./);
    await i18next.changeLanguage('ja-JP');
    expect(describeModelFailure(failure)).not.toMatch(/Custom|Benutzer/);
  });
});

describe('a failed outline is worded for its cause', () => {
  afterAll(() => i18next.changeLanguage('en-US'));

  // Each cause: the failure as the outline flow meets it, then a part of its text in English, German and Japanese.
  const causes: [string, unknown, RegExp, RegExp, RegExp][] = [
    ['a refused key', new StructuredReplyError(status(401, '{"error":{"message":"invalid api key"}}'), undefined, 1),
      /^The model service refused the API key \(HTTP 401\): invalid api key \(1 request sent\)\. Check the API key under Settings/,
      /^Der Modelldienst hat den API-Schlüssel abgelehnt \(HTTP 401\): invalid api key \(1 Anfrage gesendet\)\. Prüfen Sie den API-Schlüssel/,
      /^モデルサービスが API キーを拒否しました（HTTP 401）：invalid api key（送信したリクエスト：1 件）。「設定 → AI モデル」で API キーを確認/],
    ['an unknown model', new StructuredReplyError(status(404, '{"error":{"message":"no such model"}}'), undefined, 1),
      /^The model service answered HTTP 404: no such model \(1 request sent\)\. Check the model name/,
      /\(1 Anfrage gesendet\)\./,
      /（送信したリクエスト：1 件）。/],
    ['a service in trouble', new StructuredReplyError(status(500, '{"error":{"message":"overloaded"}}'), undefined, 3),
      /^The model service answered HTTP 500: overloaded \(3 requests sent\)\. The service is unavailable or overloaded/,
      /^Der Modelldienst antwortete mit HTTP 500: overloaded \(3 Anfragen gesendet\)\. Der Dienst ist gerade nicht verfügbar/,
      /^モデルサービスが HTTP 500 を返しました：overloaded（送信したリクエスト：3 件）。サービスが現在利用できない/],
    ['a wait asked for, longer than Quorvelant waits', new StructuredReplyError(new ModelRequestError({ kind: 'waitTooLong', status: 429, retryAfterMs: 86_400_000, maxWaitMs: 60_000, providerMessage: 'quota exhausted' })),
      /^The model service is limiting requests and asked to wait 24 h, longer than the 60 s Quorvelant waits: quota exhausted\. Try again once that time has passed/,
      /bat, 24 Std\. zu warten – länger als die 60 s, die Quorvelant wartet: quota exhausted\. Versuchen Sie es nach Ablauf/,
      /24 時間 の待機を求めていますが、Quorvelant が待つ上限 60 秒 を超えています：quota exhausted。その時間が過ぎてから/],
    ['a reply of another shape', new StructuredReplyError(noObject(validation, '{}'), new ModelRequestError({ kind: 'notJson' }), 2),
      /asked again as plain text: the reply was not JSON \(2 requests sent\)\. Try again; if it keeps happening, choose a model that follows JSON/,
      /erneut als reiner Text angefragt: die Antwort war kein JSON \(2 Anfragen gesendet\)\. Versuchen Sie es erneut; wenn es wieder passiert, wählen Sie ein Modell, das JSON/,
      /プレーンテキストで再依頼：応答が JSON ではありませんでした（送信したリクエスト：2 件）。再試行してください。繰り返す場合は、JSON の指示/],
    ['a reply of the form with nothing in it', new StructuredReplyError(new ModelRequestError({ kind: 'blank', fields: ['bookTitle', 'summary'] })),
      /^The reply had the expected form but left its content empty \(bookTitle, summary\)\. Try again/,
      /^Die Antwort hatte die erwartete Form, ließ aber ihren Inhalt leer \(bookTitle, summary\)\. Versuchen Sie es erneut/,
      /^応答は要求どおりの構造でしたが、中身が空でした（bookTitle, summary）。再試行してください/],
    ['an outline without chapters', new StructuredReplyError(new ModelRequestError({ kind: 'noChapters' })),
      /^The reply held no chapters\. Try again/, /^Die Antwort enthielt keine Kapitel\. Versuchen Sie es erneut/, /^応答に章が一つもありませんでした。再試行してください/],
    ['a reply cut off at the output limit', new StructuredReplyError(new ModelRequestError({ kind: 'cutOff' })),
      /^The reply was cut off at the output limit before it was finished\. Try again with a smaller depth/,
      /^Die Antwort wurde an der Ausgabegrenze abgeschnitten, bevor sie fertig war\. Versuchen Sie es mit geringerer Tiefe/,
      /^応答が出力上限で途中で切れ、完結していませんでした。深さを下げて/],
    ['a reply of 20 MB', new StructuredReplyError(new ModelReplyTooLargeError(20 * 1024 * 1024, true)),
      /^The reply was far longer than asked \(20 MB\) and was refused\. Try again; if it keeps happening, choose another model/,
      /^Die Antwort war weit länger als verlangt \(20 MB\) und wurde abgewiesen\./,
      /^応答が要求よりはるかに長かったため（20 MB）、受け取りませんでした。/],
    ['a proxy’s web page', new StructuredReplyError(new APICallError({ message: 'Invalid JSON response', url: 'u', requestBodyValues: {}, statusCode: 200, responseBody: '<html><body>login</body></html>' })),
      /^The service answered with a web page instead of a model reply \(HTTP 200\)\. Check the API address \(Base URL\)/,
      /^Der Dienst antwortete mit einer Webseite statt mit einer Modellantwort \(HTTP 200\)\. Prüfen Sie die API-Adresse/,
      /^サービスがモデルの応答ではなくウェブページを返しました（HTTP 200）。「設定 → AI モデル」で API アドレス/],
    ['a reset before any byte', new StructuredReplyError(Object.assign(new TypeError('Failed to fetch: error sending request for url (http://127.0.0.1:1/v1): Empty reply from server'), { llmProvider: 'ollama' }), undefined, 3),
      /^The service “Ollama \(Local Offline\)” closed the connection without answering \(3 requests sent\)\. Check the API address \(Base URL\)/,
      /^Der Dienst „Ollama \(lokal, offline\)“ hat die Verbindung ohne Antwort geschlossen \(3 Anfragen gesendet\)\. Prüfen Sie die API-Adresse/,
      /^サービス「Ollama \(ローカル・オフライン\)」が応答せずに接続を閉じました（送信したリクエスト：3 件）。「設定 → AI モデル」で API アドレス/],
    ['a connection refused', new StructuredReplyError(Object.assign(new TypeError('Failed to fetch: error sending request for url (http://127.0.0.1:1/v1): Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn\'t connect to server'), { llmProvider: 'custom' }), undefined, 3),
      /^Could not connect to the service “Custom \(OpenAI Compatible\)” \(connection refused\) \(3 requests sent\)\. Check that the service is running and that its API address \(Base URL\)/,
      /^Der Dienst „Benutzerdefiniert \(OpenAI-kompatibel\)“ ist nicht erreichbar \(Verbindung abgelehnt\) \(3 Anfragen gesendet\)\. Prüfen Sie, ob der Dienst läuft/,
      /^サービス「.+」に接続できませんでした（接続が拒否されました）（送信したリクエスト：3 件）。サービスが起動しているか/],
    ['a reset mid-body of a request that was not streamed', new StructuredReplyError(new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, statusCode: 200, cause: new TypeError('Failed to fetch: error reading response body from url (http://127.0.0.1:5/v1/chat/completions): Recv failure: Connection reset by peer') }), undefined, 3),
      /^The connection broke while the reply was arriving \(3 requests sent\)\. The service is unavailable or overloaded/,
      /^Die Verbindung brach ab, während die Antwort eintraf \(3 Anfragen gesendet\)\./,
      /（送信したリクエスト：3 件）。サービスが現在利用できないか/],
    ['no choices in the reply', new StructuredReplyError(new InvalidResponseDataError({ data: {}, message: 'Response did not contain any choices.' })),
      /^The model returned no usable text\. Common causes: 1\. a reasoning model/,
      /^Das Modell hat keinen verwertbaren Text geliefert\. Häufige Ursachen/,
      /^モデルから有効な本文が返されませんでした。主な原因/],
  ];

  it.each(causes)('%s', async (_name, error, en, de, ja) => {
    for (const [language, expected] of [['en-US', en], ['de-DE', de], ['ja-JP', ja]] as const) {
      await i18next.changeLanguage(language);
      const text = describeLlmError(error);
      expect(text, language).toMatch(expected);
      expect(text, language).not.toMatch(/Response did not contain|error sending request|127\.0\.0\.1/);
    }
  });

  it('keeps the empty-reply text for the one cause it names', async () => {
    await i18next.changeLanguage('en-US');
    const headed = causes.filter(([, error]) => describeLlmError(error).startsWith('The model returned no usable text'));
    expect(headed.map(([name]) => name)).toEqual(['no choices in the reply']);
  });
});

describe('the service named in a failure', () => {
  afterAll(() => i18next.changeLanguage('en-US'));
  const refused = Object.assign(
    new TypeError("Failed to fetch: error sending request for url (http://127.0.0.1:1/v1): Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server"),
    { llmProvider: 'custom' },
  );

  it.each([
    ['en-US', 'Could not connect to the service “Custom (OpenAI Compatible)” (connection refused) (1 request sent). Check that the service is running'],
    ['es-ES', 'No se pudo conectar con el servicio «Personalizado (compatible con OpenAI)» (conexión rechazada) (1 solicitud enviada). Comprueba que el servicio está en marcha'],
    ['ru-RU', 'Не удалось подключиться к сервису «Пользовательский (совместимый с OpenAI)» (соединение отклонено) (отправлен 1 запрос). Проверьте, запущен ли сервис'],
    ['zh-TW', '無法連線到服務「自訂 (OpenAI 相容)」（連線被拒絕）（共送出 1 次請求）。請確認該服務正在執行'],
    ['de-DE', 'Der Dienst „Benutzerdefiniert (OpenAI-kompatibel)“ ist nicht erreichbar'],
    ['fr-FR', 'Le service « Personnalisé'],
    ['pt-BR', 'Não foi possível conectar ao serviço “Personalizado'],
    ['ja-JP', 'サービス「カスタム (OpenAI 互換)」に接続できませんでした'],
    ['ko-KR', '서비스 “'],
    ['zh-CN', '无法连接到服务“自定义 (OpenAI 兼容)”'],
  ])('%s: by the name the settings show, set in the sentence as a name, with what to do', async (language, start) => {
    await i18next.changeLanguage(language);
    const text = describeLlmError(new StructuredReplyError(refused, undefined, 1));
    expect(text.startsWith(start), text).toBe(true);
    expect(text).toContain(i18next.t('settings.providers.custom.name'));
    expect(text).toContain(i18next.t('messages.llm.advice.refused'));
  });
});
