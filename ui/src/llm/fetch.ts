// The fetch function behind every language-model request: adapts request
// bodies to the quirks of OpenAI-compatible services (DeepSeek's above all) and
// sends them through the desktop shell's HTTP facility.
import { KeyedError } from '../app/notices';
import { isInsideApp } from '../shell/core';
import { withIdleTimeout } from './idleTimeout';
import { withStreamEnd } from './streamEnd';
import { selectHttpFetch } from '../shell/http';
import { DEEPSEEK_DOMAIN } from './providers';

export type FetchFn = typeof globalThis.fetch;

/** Request header by which structured requests mark themselves. */
export const STRUCTURED_HEADER = 'x-quorvelant-structured';

/** Phrases of prompts that ask for a JSON reply. */
const STRUCTURED_PROMPT_MARKERS = ['只输出一个 JSON 对象', 'architectureResponseSchema', 'JSON 结构化', '严格遵循 JSON 格式'];
const REASONING_MARKERS = ['reasoner', 'deepseek-r1', '-r1', 'qwq'];
const V4_MIN_OUTPUT_TOKENS = 16384;

export { selectHttpFetch };

function headerValue(headers: unknown, name: string): string | undefined {
  if (headers == null) return undefined;
  if (typeof Headers !== 'undefined' && headers instanceof Headers) return headers.get(name) ?? undefined;
  if (Array.isArray(headers)) {
    const hit = headers.find((h) => Array.isArray(h) && String(h[0]).toLowerCase() === name);
    return hit ? String(hit[1]) : undefined;
  }
  if (typeof headers === 'object') {
    const value = (headers as Record<string, unknown>)[name];
    return typeof value === 'string' ? value : undefined;
  }
  return undefined;
}

function contentText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) {
    return content
      .map((part) => (part && typeof part === 'object' && typeof part.text === 'string' ? part.text : ''))
      .join('\n');
  }
  return '';
}

function isStructured(body: Record<string, unknown>, headers: unknown): boolean {
  if (body.response_format != null || body.tool_choice != null) return true;
  if (Array.isArray(body.tools) && body.tools.length > 0) return true;
  if (Array.isArray(body.messages)) {
    for (const message of body.messages) {
      const text = contentText((message as { content?: unknown } | null)?.content);
      if (STRUCTURED_PROMPT_MARKERS.some((m) => text.includes(m))) return true;
    }
  }
  try {
    return headerValue(headers, STRUCTURED_HEADER) === 'true';
  } catch {
    return false;
  }
}

/**
 * The body to send instead of `body`, or null when it goes out unchanged.
 * Pure: exported for tests.
 */
export function rewriteLlmRequestBody(url: string, body: string, headers?: unknown): string | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const json = parsed as Record<string, unknown>;
  const model = typeof json.model === 'string' ? json.model.toLowerCase() : '';
  const forDeepSeek =
    url.includes(DEEPSEEK_DOMAIN) || model.startsWith('deepseek-v4') || model.startsWith('deepseek/');
  const v4 = forDeepSeek && model.includes('v4');
  const reasoning = REASONING_MARKERS.some((m) => model.includes(m));
  const structured = isStructured(json, headers);
  let changed = false;

  const format = json.response_format as { type?: unknown } | null | undefined;
  if (format && typeof format === 'object' && format.type === 'json_schema') {
    json.response_format = { type: 'json_object' };
    changed = true;
  }

  if (v4) {
    json.thinking = { type: 'disabled' };
    const max = typeof json.max_tokens === 'number' ? json.max_tokens : 0;
    if (!max) json.max_tokens = V4_MIN_OUTPUT_TOKENS;
    else if (max < V4_MIN_OUTPUT_TOKENS) json.max_tokens = max * 2;
    changed = true;
  } else if (reasoning && structured && (forDeepSeek || model.includes('deepseek-reasoner'))) {
    json.model = 'deepseek-chat';
    changed = true;
  }
  return changed ? JSON.stringify(json) : null;
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/**
 * `send` with what every model request gets: the idle time-outs and size
 * bound, and a streamed reply that closes without its end failing.
 */
export function boundedModelFetch(send: FetchFn): FetchFn {
  return withStreamEnd(withIdleTimeout(send));
}

/**
 * The fetch function for the AI SDK providers of one configured service, with
 * the idle time-outs of model requests. Outside the desktop application it
 * fails when created.
 */
export function llmFetch(providerId = ''): FetchFn {
  if (!isInsideApp()) {
    throw new KeyedError('messages.llm.desktopOnly');
  }
  const send = boundedModelFetch(selectHttpFetch());
  return async (input: RequestInfo | URL, init?: RequestInit) => {
    let options = init;
    if (init && typeof init.body === 'string') {
      const rewritten = rewriteLlmRequestBody(requestUrl(input), init.body, init.headers);
      if (rewritten !== null) options = { ...init, body: rewritten };
    }
    try {
      return await send(input, options);
    } catch (error) {
      // Lets describeLlmError name the service that could not be reached (by its id: it is named when worded).
      if (error instanceof Error && error.name !== 'AbortError' && providerId) {
        Object.defineProperty(error, 'llmProvider', { value: providerId, configurable: true });
      }
      throw error;
    }
  };
}
