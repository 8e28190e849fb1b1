// The one place that turns a failed language-model call into the text users
// see. A failure is first sorted into what happened (an error status with the
// service's own message, a connection that broke, a reply of the wrong form …)
// and then worded in the interface language: as a clause that other texts
// embed, as a sentence of its own, or in the longer texts of the outline flow.
// The raw reply and validation errors never reach those texts; they are kept
// apart, for a details toggle.
import type { APICallError, JSONParseError, NoObjectGeneratedError, RetryError, TypeValidationError } from 'ai';
import i18next from 'i18next';
import { lastConfiguredProviderId } from './settings';
import { providerShortName } from './providers';

export type ModelFailureKind =
  | 'status'
  | 'rateLimited'
  | 'waitTooLong'
  | 'network'
  | 'streamCut'
  | 'timeout'
  | 'cutOff'
  | 'tooLarge'
  | 'notJson'
  | 'wrongShape'
  | 'noChapters'
  | 'empty'
  | 'twice'
  | 'other';

// The model library marks each of its errors with a global symbol of the
// error's name, and its own `isInstance` checks test only that mark. Testing it
// here keeps the library (half a megabyte) out of the code a window starts with.
function sdkErrorTest<T>(name: string): (value: unknown) => value is T {
  const mark = Symbol.for(`vercel.ai.error.${name}`);
  return (value: unknown): value is T =>
    typeof value === 'object' && value !== null && (value as Record<symbol, unknown>)[mark] === true;
}
const isApiCallError = sdkErrorTest<APICallError>('AI_APICallError');
const isJsonParseError = sdkErrorTest<JSONParseError>('AI_JSONParseError');
const isNoObjectGeneratedError = sdkErrorTest<NoObjectGeneratedError>('AI_NoObjectGeneratedError');
const isRetryError = sdkErrorTest<RetryError>('AI_RetryError');
const isTypeValidationError = sdkErrorTest<TypeValidationError>('AI_TypeValidationError');

/** What happened to a model request, as far as the error tells. */
export interface ModelFailure {
  kind: ModelFailureKind;
  /** The HTTP status of an error reply. */
  status?: number;
  /** The service's own words, shortened. */
  providerMessage?: string;
  /** How long the service asked to wait (Retry-After), in ms. */
  retryAfterMs?: number;
  /** The longest wait a caller accepts, for `waitTooLong`. */
  maxWaitMs?: number;
  /** The transport's reason for a broken connection. */
  reason?: string;
  /** Time-outs: the seconds waited, and whether not even the first byte came. */
  seconds?: number;
  firstByte?: boolean;
  /** Replies of the wrong form: the fields that failed. */
  fields?: string[];
  /** A reply refused for its size: how much it held (characters, or bytes when `sizeInBytes`). */
  size?: number;
  sizeInBytes?: boolean;
  /** Requests sent for the call that failed. */
  requests?: number;
  /** The raw reply and validation errors, for a details toggle. */
  details?: string;
  /** Text of a failure that is none of the above (already the application's own). */
  text?: string;
  /** `twice`: the failure of the structured request and that of the plain text request after it. */
  parts?: [ModelFailure, ModelFailure];
}

/** The longest provider message a text quotes, in characters. */
export const PROVIDER_MESSAGE_CHARS = 200;
/** The longest raw text kept for the details toggle. */
const DETAILS_CHARS = 4000;

/** A failure this application raises itself (a reply of the wrong form, a wait it will not do). */
export class ModelRequestError extends Error {
  readonly failure: ModelFailure;
  constructor(failure: ModelFailure) {
    super('');
    this.name = 'ModelRequestError';
    this.failure = failure;
    this.message = describeModelFailure(this);
  }
}

/**
 * A structured request that failed: with the format required and, when the
 * reply had the wrong form, once more as plain text. Its message says what
 * happened in one sentence; the raw replies stay in its failure's details.
 */
export class StructuredReplyError extends Error {
  readonly failure: ModelFailure;
  constructor(first: unknown, second?: unknown, requests?: number) {
    super('');
    this.name = 'StructuredReplyError';
    this.failure = combine(first, second, requests);
    this.message = describeModelFailure(this);
  }
}

// ------------------------------------------------------------------ sorting

const t = (key: string, values?: Record<string, unknown>) => i18next.t(`messages.llm.${key}`, values ?? {});

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return error == null ? '' : String(error);
}

function causeOf(error: unknown): unknown {
  return error instanceof Error ? (error as { cause?: unknown }).cause : undefined;
}

function causeText(error: unknown): string {
  const cause = causeOf(error);
  if (cause == null) return '';
  return cause instanceof Error ? cause.message : String(cause);
}

/** Whitespace collapsed and cut to `max` characters. */
export function shorten(text: string, max = PROVIDER_MESSAGE_CHARS): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > max ? `${flat.slice(0, max - 1).trimEnd()}…` : flat;
}

/** The transport's reason in a "Failed to fetch: …" text, without the address it names. */
function fetchReason(text: string): string {
  const at = text.indexOf('Failed to fetch:');
  let reason = at >= 0 ? text.slice(at + 'Failed to fetch:'.length) : '';
  reason = reason.replace(/^\s*error sending request for url \([^)]*\):\s*/i, '');
  return shorten(reason);
}

function errorMessageOf(value: unknown): string {
  if (!value || typeof value !== 'object') return '';
  const error = (value as { error?: unknown }).error;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object') {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  const message = (value as { message?: unknown }).message;
  return typeof message === 'string' ? message : '';
}

/** The service's own words for an error status: its JSON error message, else a short plain body. */
function providerMessageOf(error: APICallError): string {
  let text = errorMessageOf(error.data);
  if (!text && typeof error.responseBody === 'string') {
    try {
      text = errorMessageOf(JSON.parse(error.responseBody));
    } catch {
      const body = error.responseBody.trim();
      if (body && !body.startsWith('<')) text = body;
    }
  }
  return text ? shorten(text) : '';
}

function headerOf(headers: Record<string, string> | undefined, name: string): string | undefined {
  if (!headers) return undefined;
  const key = Object.keys(headers).find((k) => k.toLowerCase() === name);
  return key ? headers[key] : undefined;
}

/** How long a reply asked to wait before the next request, in ms, when it said so. */
export function retryAfterMsOf(headers: Record<string, string> | undefined): number | undefined {
  const ms = Number(headerOf(headers, 'retry-after-ms'));
  if (Number.isFinite(ms) && ms >= 0 && headerOf(headers, 'retry-after-ms') !== undefined) return ms;
  const header = headerOf(headers, 'retry-after');
  if (header === undefined || header.trim() === '') return undefined;
  const seconds = Number(header);
  const wait = Number.isFinite(seconds) ? seconds * 1000 : Date.parse(header) - Date.now();
  return Number.isFinite(wait) ? Math.max(0, wait) : undefined;
}

interface ZodLikeIssue {
  path?: PropertyKey[];
  code?: string;
  message?: string;
}

function issuesOf(error: unknown): ZodLikeIssue[] | null {
  const issues = error && typeof error === 'object' ? (error as { issues?: unknown }).issues : undefined;
  return Array.isArray(issues) ? (issues as ZodLikeIssue[]) : null;
}

const pathText = (issue: ZodLikeIssue) => (issue.path ?? []).map(String).join('.') || '(root)';

/** A reply that parsed but failed the schema: which fields, and the whole list for the details. */
export function replyShapeFailure(issues: ZodLikeIssue[], raw: string | undefined): ModelFailure {
  // An outline whose only fault is its chapters: none, or no list of them.
  const noChapters =
    issues.length > 0 &&
    issues.every((issue) => pathText(issue) === 'chapters' && (issue.code === 'too_small' || issue.code === 'invalid_type'));
  const fields = [...new Set(issues.map(pathText))];
  const list = issues.map((issue) => `${pathText(issue)}: ${issue.message ?? issue.code ?? ''}`).join('\n');
  return { kind: noChapters ? 'noChapters' : 'wrongShape', fields, details: replyDetails(raw, list) };
}

/** The raw reply (and what was wrong with it) as the details toggle shows it. */
export function replyDetails(raw: string | undefined, extra?: string): string | undefined {
  const parts = [extra, raw ? raw.slice(0, DETAILS_CHARS) + (raw.length > DETAILS_CHARS ? '…' : '') : ''].filter(Boolean);
  return parts.length > 0 ? parts.join('\n\n') : undefined;
}

/** The reply text carried by an error of the AI SDK, when it carries one. */
function replyTextOf(error: unknown): string | undefined {
  const text = error && typeof error === 'object' ? (error as { text?: unknown }).text : undefined;
  return typeof text === 'string' ? text : undefined;
}

const OWN_TRANSPORT_ERRORS = new Set(['ModelIdleTimeoutError', 'ModelReplyTooLargeError']);

/** Sorts any failure of a model request into what happened. */
export function classifyModelError(error: unknown): ModelFailure {
  const seen = new Set<unknown>();
  const visit = (value: unknown): ModelFailure => {
    if (value instanceof ModelRequestError || value instanceof StructuredReplyError) return value.failure;
    if (value instanceof Error && value.name === 'ModelIdleTimeoutError') {
      const timeout = value as Error & { seconds?: number; firstByte?: boolean };
      return { kind: 'timeout', seconds: timeout.seconds, firstByte: timeout.firstByte };
    }
    if (value instanceof Error && value.name === 'ModelReplyTooLargeError') {
      return { kind: 'tooLarge', size: (value as Error & { bytes?: number }).bytes, sizeInBytes: true };
    }
    // Our own failures inside a transport error (a body stream cut for its size or a time-out).
    const cause = causeOf(value);
    if (cause && !seen.has(cause) && (cause instanceof ModelRequestError || (cause instanceof Error && OWN_TRANSPORT_ERRORS.has(cause.name)))) {
      seen.add(cause);
      return visit(cause);
    }
    if (isRetryError(value)) {
      const inner = visit(value.lastError);
      return { ...inner, requests: Math.max(inner.requests ?? 1, value.errors.length) };
    }
    if (isApiCallError(value)) {
      const status = value.statusCode;
      if (status !== undefined && status >= 400) {
        const providerMessage = providerMessageOf(value) || undefined;
        const retryAfterMs = retryAfterMsOf(value.responseHeaders);
        return { kind: status === 429 ? 'rateLimited' : 'status', status, providerMessage, retryAfterMs };
      }
      if (value.message.includes('Failed to process successful response')) {
        return { kind: 'streamCut', reason: fetchReason(messageOf(cause)) || shorten(messageOf(cause)) || undefined };
      }
      if (value.message.startsWith('Cannot connect to API')) {
        return { kind: 'network', reason: shorten(messageOf(cause) || value.message.replace(/^Cannot connect to API:\s*/, '')) };
      }
    }
    if (isNoObjectGeneratedError(value)) {
      const raw = value.text;
      if (value.finishReason === 'length') return { kind: 'cutOff', details: replyDetails(raw) };
      if (isTypeValidationError(cause)) {
        return replyShapeFailure(issuesOf(cause.cause) ?? [], raw ?? JSON.stringify(cause.value, null, 2));
      }
      if (!raw || !raw.trim()) return { kind: 'empty' };
      return { kind: 'notJson', details: replyDetails(raw) };
    }
    if (isTypeValidationError(value)) {
      const issues = issuesOf(value.cause) ?? [];
      return replyShapeFailure(issues, JSON.stringify(value.value, null, 2));
    }
    if (isJsonParseError(value)) return { kind: 'notJson', details: replyDetails(value.text) };
    const issues = issuesOf(value);
    if (issues && value instanceof Error && value.name === 'ZodError') return replyShapeFailure(issues, replyTextOf(value));

    const message = messageOf(value);
    if (message.includes('Failed to process successful response')) {
      return { kind: 'streamCut', reason: shorten(messageOf(cause)) || undefined };
    }
    if (message.includes('Failed to fetch') || message.includes('fetch failed')) {
      const reason = fetchReason(message) || shorten(messageOf(cause));
      return { kind: 'network', reason: reason || undefined };
    }
    if (value instanceof SyntaxError || message.includes('Invalid JSON response')) {
      return { kind: 'notJson', details: replyDetails(replyTextOf(value)) };
    }
    if (message.includes('模型返回为空') || message.includes('the model did not return a response')) return { kind: 'empty' };
    const because = causeText(value);
    return { kind: 'other', text: because && !message.includes(because) ? `${message} (${because})` : message };
  };
  return visit(error);
}

function combine(first: unknown, second: unknown, requests: number | undefined): ModelFailure {
  const a = classifyModelError(first);
  if (second === undefined) return { ...a, requests: requests ?? a.requests };
  const b = classifyModelError(second);
  const details = [a.details, b.details].filter(Boolean).join('\n\n') || undefined;
  if (failureClause(a) === failureClause(b)) return { ...b, details, requests };
  return { kind: 'twice', parts: [a, b], details, requests };
}

// ------------------------------------------------------------------ wording

/** A wait in the largest unit that keeps it readable ("45 s", "3 min", "24 h"). */
export function formatWait(ms: number): string {
  const seconds = Math.ceil(ms / 1000);
  if (seconds < 120) return t('units.seconds', { n: seconds });
  const minutes = Math.round(seconds / 60);
  if (minutes < 120) return t('units.minutes', { n: minutes });
  return t('units.hours', { n: Math.round(minutes / 60) });
}

function formatSize(size: number, bytes: boolean): string {
  if (!bytes) return t('units.characters', { n: size.toLocaleString(i18next.language) });
  const megabytes = size / (1024 * 1024);
  return t('units.megabytes', { n: megabytes.toLocaleString(i18next.language, { maximumFractionDigits: 1 }) });
}

function serviceName(error: unknown, explicit?: string): string {
  if (explicit) return explicit;
  let current: unknown = error;
  for (let depth = 0; depth < 4 && current instanceof Error; depth++) {
    const tag = (current as { llmProvider?: unknown }).llmProvider;
    if (typeof tag === 'string' && tag) return tag;
    current = causeOf(current);
  }
  const last = lastConfiguredProviderId();
  return last ? providerShortName(last) : 'DeepSeek';
}

/** What happened, without the requests count, as a clause other texts embed. */
function failureClause(failure: ModelFailure, name = 'DeepSeek'): string {
  const withMessage = (text: string) =>
    failure.providerMessage ? t('reason.withMessage', { reason: text, message: failure.providerMessage }) : text;
  switch (failure.kind) {
    case 'status':
      return withMessage(t('reason.status', { status: failure.status }));
    case 'rateLimited':
      return withMessage(
        failure.retryAfterMs !== undefined
          ? t('reason.rateLimitedWait', { wait: formatWait(failure.retryAfterMs) })
          : t('reason.rateLimited'),
      );
    case 'waitTooLong':
      return t('reason.waitTooLong', { wait: formatWait(failure.retryAfterMs ?? 0), max: formatWait(failure.maxWaitMs ?? 0) });
    case 'network':
      return failure.reason ? t('reason.networkWhy', { name, reason: failure.reason }) : t('reason.network', { name });
    case 'streamCut':
      return failure.reason ? t('reason.streamCutWhy', { reason: failure.reason }) : t('reason.streamCut');
    case 'timeout':
      return t(failure.firstByte ? 'reason.silent' : 'reason.stalled', { seconds: failure.seconds ?? 0 });
    case 'cutOff':
      return t('reason.cutOff');
    case 'tooLarge':
      return t('reason.tooLarge', { size: formatSize(failure.size ?? 0, failure.sizeInBytes === true) });
    case 'notJson':
      return t('reason.notJson');
    case 'wrongShape': {
      const fields = failure.fields ?? [];
      const shown = fields.slice(0, 3).join(', ') + (fields.length > 3 ? ', …' : '');
      return shown ? t('reason.wrongShapeFields', { fields: shown }) : t('reason.wrongShape');
    }
    case 'noChapters':
      return t('reason.noChapters');
    case 'empty':
      return t('reason.empty');
    case 'twice':
      return t('reason.twice', { first: failureClause(failure.parts![0], name), second: failureClause(failure.parts![1], name) });
    default:
      return shorten(failure.text ?? '', 400) || t('unknown');
  }
}

function reasonOf(failure: ModelFailure, name: string): string {
  const clause = failureClause(failure, name);
  return failure.requests && failure.requests > 1 ? t('reason.requests', { reason: clause, n: failure.requests }) : clause;
}

/** What happened to the request, as a clause ("HTTP 503 from the model service: overloaded (3 requests sent)"). */
export function modelFailureReason(error: unknown, providerName?: string): string {
  return reasonOf(classifyModelError(error), serviceName(error, providerName));
}

/**
 * The sentence of a failure kept as a record (remembered between visits, or
 * cached with a set of tiers), worded in the interface language of now; a
 * text kept by an older version is shown as it is.
 */
export function describeFailureRecord(failure: ModelFailure | string): string {
  if (typeof failure === 'string') return failure;
  return asSentence(reasonOf(failure, serviceName(undefined)));
}

/** A clause made a sentence: its first letter raised, a full stop added when it has none. */
export function asSentence(clause: string): string {
  const text = clause.trim();
  if (!text) return text;
  const raised = text.charAt(0).toLocaleUpperCase(i18next.language) + text.slice(1);
  return /[.!?。！？…]$/.test(raised) ? raised : t('sentence', { text: raised });
}

/** The short sentence a notice or panel shows for a failed model request. */
export function describeModelFailure(error: unknown, providerName?: string): string {
  if (error == null || error === '' || error === false) return t('unknown');
  return asSentence(modelFailureReason(error, providerName));
}

/** The raw reply and validation errors behind a failure, for a details toggle; null when there are none. */
export function modelFailureDetails(error: unknown): string | null {
  if (error == null) return null;
  return classifyModelError(error).details ?? null;
}

/**
 * The user's text for any failure of a language-model call, in the wording of
 * the outline flows: a structured request that failed reads as the
 * empty-reply text, followed by what actually happened. `providerName` names
 * the service in the network-failure text when the error does not.
 */
export function describeLlmError(error: unknown, providerName?: string): string {
  if (error == null || error === '' || error === false) return t('unknown');
  const failure = classifyModelError(error);
  const reason = modelFailureReason(error, providerName);
  const message = messageOf(error);
  if (error instanceof StructuredReplyError || ['No object generated', '结构化 JSON 解析失败'].some((m) => message.includes(m))) {
    // What actually happened follows the text; an error of unknown form adds only its cause.
    const cause = error instanceof StructuredReplyError || failure.kind !== 'other' ? reason : causeText(error);
    return t('emptyReply', { detail: cause ? t('detail', { detail: cause }) : '' });
  }
  switch (failure.kind) {
    case 'streamCut':
      return t('streamCut', { detail: failure.reason ? t('detail', { detail: failure.reason }) : '' });
    case 'network':
      return t('network', {
        detail: failure.reason ? t('networkDetail', { detail: failure.reason }) : '',
        name: serviceName(error, providerName),
      });
    case 'notJson':
      return message.includes('Invalid JSON response') ? t('invalidJson') : asSentence(reason);
    case 'empty':
      return t('emptyReply', { detail: '' });
    case 'other':
      return reason;
    default:
      return asSentence(reason);
  }
}
