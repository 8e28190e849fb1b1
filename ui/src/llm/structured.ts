// Getting a schema-valid object out of a model's reply: structured mode first,
// then the reply's own text repaired, then a plain text request asking for JSON.
// A request that failed on the way (an error status, a broken connection) is
// sent again by the one retry rule; the plain text request is made only when a
// reply came in the wrong form.
import type { FinishReason, LanguageModel } from 'ai';
import type { z } from 'zod';
import { ModelRequestError, StructuredReplyError, classifyModelError, clipReply, replyShapeFailure } from './errors';
import { STRUCTURED_HEADER } from './fetch';
import { MODEL_RETRY, isAbortError, isReplyFormFailure, pause, planRetry } from './retry';

export const JSON_ONLY_INSTRUCTION =
  '\n\n只输出一个 JSON 对象。字符串内的换行请用 \\n 转义。不要 markdown 代码块，不要额外说明。';

export const DEFAULT_STRUCTURED_PROVIDER_OPTIONS = { openai: { strictJsonSchema: false } };

type ProviderOptions = Record<string, Record<string, never> | Record<string, unknown>>;

export interface StructuredRequest<T> {
  model: LanguageModel;
  schema: z.ZodType<T>;
  system: string;
  prompt: string;
  temperature?: number;
  maxOutputTokens?: number;
  abortSignal?: AbortSignal;
  providerOptions?: ProviderOptions;
}

const STRUCTURED_HEADERS = { [STRUCTURED_HEADER]: 'true' };

/** The text from which the reply's JSON starts (fences and leading prose removed). */
export function extractJsonText(reply: string): string {
  const text = (reply ?? '').trim();
  if (!text) throw new Error('模型返回为空。');
  const fence = /```(?:json)?\s*([\s\S]*?)```/gi;
  for (let m = fence.exec(text); m; m = fence.exec(text)) {
    const content = m[1].trim();
    if (content) return content;
  }
  let rest = text;
  if (text.startsWith('```')) rest = text.replace(/^```(?:json)?/i, '').trim();
  const start = firstBracket(rest);
  return start < 0 ? rest : rest.slice(start);
}

function firstBracket(text: string): number {
  const a = text.indexOf('{');
  const b = text.indexOf('[');
  if (a < 0) return b;
  if (b < 0) return a;
  return Math.min(a, b);
}

function parses(text: string): boolean {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

/** Walks `text` and reports each character outside strings; returns whether it ended inside one. */
function scan(text: string, visit: (ch: string, index: number) => void): boolean {
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (inString) {
      if (ch === '\\') i++;
      else if (ch === '"') inString = false;
      continue;
    }
    if (ch === '"') inString = true;
    else if (ch !== '\\') visit(ch, i);
  }
  return inString;
}

function closers(text: string): string {
  const stack: string[] = [];
  scan(text, (ch) => {
    if (ch === '{') stack.push('}');
    else if (ch === '[') stack.push(']');
    else if ((ch === '}' || ch === ']') && stack[stack.length - 1] === ch) stack.pop();
  });
  return stack.reverse().join('');
}

function closePrefix(prefix: string): string {
  let text = prefix.trim();
  text = text.replace(/,\s*$/, '');
  return text + closers(text);
}

/**
 * Makes a reply cut off at the token limit parse, keeping the longest prefix
 * that ends in a complete object or array. Returns anything it cannot help
 * with unchanged.
 */
export function repairTruncatedJson(value: unknown): unknown {
  if (typeof value !== 'string' || value === '') return value;
  const trimmed = value.trim();
  const start = firstBracket(trimmed);
  if (start < 0) return value;
  const candidate = trimmed.slice(start);
  if (parses(candidate)) return candidate;

  const cuts: number[] = [];
  scan(candidate, (ch, i) => {
    if (ch === '}' || ch === ']') cuts.push(i + 1);
    else if (ch === ',') cuts.push(i);
  });
  const afterCloser = (pos: number) => candidate[pos - 1] === '}' || candidate[pos - 1] === ']';

  for (const pass of [cuts.filter(afterCloser), cuts]) {
    for (let k = pass.length - 1; k >= 0; k--) {
      const closed = closePrefix(candidate.slice(0, pass[k]));
      if (parses(closed)) return closed;
    }
  }

  let last = candidate;
  if (scan(last, () => {})) last += '"';
  last = last.trim().replace(/[,:][,:\s]*$/, '');
  last += closers(last);
  if (parses(last)) return last;
  return candidate;
}

/** The repair hook of the structured call: a parseable JSON text or null. */
export async function repairStructuredText(text: string): Promise<string | null> {
  try {
    const repaired = repairTruncatedJson(extractJsonText(text));
    return typeof repaired === 'string' && parses(repaired) ? repaired : null;
  } catch {
    return null;
  }
}

/** The reply's object, or a failure that says what was wrong with the reply (and keeps it for the details). */
function parseReply<T>(schema: z.ZodType<T>, reply: string, finishReason?: FinishReason): T {
  // A reply that stopped at the output limit is not the whole answer, though its repaired part may fit the form.
  if (finishReason === 'length') throw new ModelRequestError({ kind: 'cutOff', ...(reply.trim() ? { raw: clipReply(reply) } : {}) });
  let json: unknown;
  try {
    json = JSON.parse(String(repairTruncatedJson(extractJsonText(reply))));
  } catch {
    const kind = !reply.trim() ? 'empty' : 'notJson';
    throw new ModelRequestError({ kind, ...(reply.trim() ? { raw: clipReply(reply) } : {}) });
  }
  const parsed = schema.safeParse(json);
  if (!parsed.success) throw new ModelRequestError(replyShapeFailure(parsed.error.issues, reply, json));
  return parsed.data;
}

function modelId(model: LanguageModel): string {
  return typeof model === 'string' ? model : model.modelId;
}

/** The object that failed validation, or the raw reply, carried by a failed structured call. */
function salvage<T>(schema: z.ZodType<T>, error: unknown): { ok: true; value: T } | { ok: false } {
  if (!(error instanceof Error)) return { ok: false };
  const cause = (error as { cause?: { value?: unknown } }).cause;
  const value = cause && typeof cause === 'object' ? cause.value : undefined;
  if (value !== null && typeof value === 'object') {
    const parsed = schema.safeParse(value);
    if (parsed.success) return { ok: true, value: parsed.data };
  }
  const own = (error as { text?: unknown }).text;
  const responseBody = (error as { response?: { body?: unknown } }).response?.body;
  const raw = typeof own === 'string' && own ? own : typeof responseBody === 'string' ? responseBody : '';
  if (raw) {
    try {
      return { ok: true, value: parseReply(schema, raw) };
    } catch {
      // falls through to the text request
    }
  }
  return { ok: false };
}

/** A structured result whose reply stopped at the output limit fails as cut off: its object was repaired from a part. */
async function wholeObject<R extends { finishReason: FinishReason; response?: unknown }>(pending: Promise<R>): Promise<R> {
  const result = await pending;
  if (result.finishReason === 'length') throw new ModelRequestError({ kind: 'cutOff' });
  return result;
}

export async function generateStructured<T>(request: StructuredRequest<T>): Promise<T> {
  const providerOptions = request.providerOptions ?? DEFAULT_STRUCTURED_PROVIDER_OPTIONS;
  const id = modelId(request.model).toLowerCase();
  const maxOutputTokens =
    request.maxOutputTokens ?? (id.includes('v4') || id.includes('flash') ? 16384 : 8192);

  // Every request sent, so the failure says how many there were.
  let requests = 0;
  const send = async <R>(call: () => Promise<R>): Promise<R> => {
    for (let attempt = 1; ; attempt++) {
      requests += 1;
      try {
        return await call();
      } catch (error) {
        if (attempt >= MODEL_RETRY.attempts || isReplyFormFailure(classifyModelError(error))) throw error;
        const plan = planRetry(error, attempt);
        if (!plan.retry) throw plan.error;
        await pause(plan.waitMs, request.abortSignal);
        if (request.abortSignal?.aborted) throw error;
      }
    }
  };

  // The model library loads with the first request, not with the window.
  const { generateObject, generateText } = await import('ai');
  let first: unknown;
  try {
    const result = await send(() => wholeObject(generateObject({
      model: request.model,
      schema: request.schema,
      system: request.system,
      prompt: request.prompt,
      temperature: request.temperature,
      maxOutputTokens,
      abortSignal: request.abortSignal,
      providerOptions: providerOptions as never,
      headers: STRUCTURED_HEADERS,
      experimental_repairText: ({ text }) => repairStructuredText(text),
      maxRetries: 0,
    })));
    return result.object as T;
  } catch (error) {
    if (isAbortError(error)) throw error;
    first = error;
  }
  // Nothing came back, or not in time: asking once more as plain text would only wait again.
  if (!isReplyFormFailure(classifyModelError(first))) throw new StructuredReplyError(first, undefined, requests);
  // What a reply cut off at the output limit held is never taken as the whole object.
  const saved = classifyModelError(first).kind === 'cutOff' ? { ok: false as const } : salvage(request.schema, first);
  if (saved.ok) return saved.value;

  try {
    const result = await send(() =>
      generateText({
        model: request.model,
        system: request.system + JSON_ONLY_INSTRUCTION,
        prompt: request.prompt + JSON_ONLY_INSTRUCTION,
        temperature: request.temperature ?? 0.2,
        maxOutputTokens,
        abortSignal: request.abortSignal,
        headers: STRUCTURED_HEADERS,
        maxRetries: 0,
      }),
    );
    return parseReply(request.schema, result.text, result.finishReason);
  } catch (second) {
    if (isAbortError(second)) throw second;
    throw new StructuredReplyError(first, second, requests);
  }
}
