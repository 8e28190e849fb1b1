// The one place that turns a failed language-model call into the text users
// see. A failure is first sorted into what happened (an error status with the
// service's own message, a connection that broke, a reply of the wrong form …)
// and then worded in the interface language: as a clause that other texts
// embed, as a sentence of its own, or in the longer texts of the outline flow.
// The raw reply and validation errors never reach those texts; they are kept
// apart, for a details toggle.
import type { APICallError, InvalidResponseDataError, JSONParseError, NoObjectGeneratedError, RetryError, TypeValidationError } from 'ai';
import i18next from 'i18next';
import { transportCause, transportCauseText, transportReason, type TransportCause } from '../api/transport';
import { lastConfiguredProviderId } from './settings';
import { providerMessageName } from './providers';

export type ModelFailureKind =
  | 'status'
  | 'rateLimited'
  | 'waitTooLong'
  | 'network'
  | 'streamCut'
  | 'timeout'
  | 'slow'
  | 'cutOff'
  | 'unfinished'
  | 'tooLarge'
  | 'notJson'
  | 'wrongShape'
  | 'noChapters'
  | 'blank'
  | 'noProse'
  | 'json'
  | 'tooShort'
  | 'badResponse'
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
const isInvalidResponseDataError = sdkErrorTest<InvalidResponseDataError>('AI_InvalidResponseDataError');

/** A field of a reply that did not fit its form, and how (said in the interface language when shown). */
export interface ReplyIssue {
  path: string;
  /** missing, empty, type, value, range or other. */
  code: string;
}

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
  /** The transport's reason for a broken connection, as its client said it (for the details). */
  reason?: string;
  /** What the transport's reason names, when it is a cause this application words itself. */
  transport?: TransportCause;
  /** Time-outs: the seconds waited, and whether not even the first byte came. */
  seconds?: number;
  firstByte?: boolean;
  /** `slow`: the bytes a reply brought in `seconds`, or, with `whole`, that it was not done in `seconds`. */
  bytes?: number;
  whole?: boolean;
  /** Replies of the wrong form: the fields that failed. */
  fields?: string[];
  /** Replies of the wrong form: each field that failed and how. */
  issues?: ReplyIssue[];
  /** The reply as received (cut to a few thousand characters), for the details. */
  raw?: string;
  /** `badResponse`: the service's answer was a web page, had no body, or was some other text. */
  body?: 'page' | 'empty' | 'other';
  /** A reply refused for its size (too large, or with `tooShort` too short): how much it held (characters, or bytes when `sizeInBytes`). */
  size?: number;
  sizeInBytes?: boolean;
  /** The reply was refused once it passed `size`; it held more. */
  atLeast?: boolean;
  /** The service the request went to, when the error named it: its provider id (or, from older records, its name). */
  service?: string;
  /** Requests sent for the call that failed. */
  requests?: number;
  /** The details of a failure remembered by an older version, as it worded them. */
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

/** A transport failure: its cause when this application knows it, and its words without the address. */
function transportFailure(text: string): Pick<ModelFailure, 'reason' | 'transport'> {
  const reason = shorten(transportReason(text));
  const cause = transportCause(text);
  return { ...(reason ? { reason } : {}), ...(cause ? { transport: cause } : {}) };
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
  origin?: string;
  params?: Record<string, unknown>;
}

function issuesOf(error: unknown): ZodLikeIssue[] | null {
  const issues = error && typeof error === 'object' ? (error as { issues?: unknown }).issues : undefined;
  return Array.isArray(issues) ? (issues as ZodLikeIssue[]) : null;
}

const pathText = (issue: ZodLikeIssue) => (issue.path ?? []).map(String).join('.') || '(root)';

/** Whether the reply holds a value at `path` (null counts as none). */
function holds(value: unknown, path: PropertyKey[] | undefined): boolean {
  let current = value;
  for (const key of path ?? []) {
    if (current === null || typeof current !== 'object') return false;
    current = (current as Record<PropertyKey, unknown>)[key];
  }
  return current !== undefined && current !== null;
}

/** How a field failed: left out, left empty, of the wrong type, not an allowed value, out of range. */
function issueCode(issue: ZodLikeIssue, value: unknown): string {
  if (issue.code === 'custom' && issue.params?.blank) return 'empty';
  const present = value === undefined || holds(value, issue.path);
  if (!present) return 'missing';
  switch (issue.code) {
    case 'too_small':
      return issue.origin === 'string' || issue.origin === 'array' ? 'empty' : 'range';
    case 'too_big':
      return 'range';
    case 'invalid_type':
      return 'type';
    case 'invalid_value':
    case 'invalid_enum_value':
      return 'value';
    default:
      return 'other';
  }
}

/**
 * A reply that parsed but did not fit its form: which fields, and how. It
 * left its content empty (`blank`: every failed field is there and empty),
 * held no chapters, or had another form. `value` is the parsed reply, which
 * tells a field left out from one left empty.
 */
export function replyShapeFailure(issues: ZodLikeIssue[], raw: string | undefined, value?: unknown): ModelFailure {
  const worded = issues.map((issue) => ({ path: pathText(issue), code: issueCode(issue, value) }));
  // An outline whose only fault is its chapters: none, or no list of them.
  const noChapters =
    issues.length > 0 &&
    issues.every((issue) => pathText(issue) === 'chapters' && (issue.code === 'too_small' || issue.code === 'invalid_type'));
  const blank = worded.length > 0 && worded.every((issue) => issue.code === 'empty');
  const fields = [...new Set(worded.map((issue) => issue.path))];
  return {
    kind: noChapters ? 'noChapters' : blank ? 'blank' : 'wrongShape',
    fields,
    issues: worded,
    ...(raw ? { raw: clipReply(raw) } : {}),
  };
}

/** A raw reply cut to what the details keep. */
export function clipReply(raw: string): string {
  return raw.length > DETAILS_CHARS ? `${raw.slice(0, DETAILS_CHARS)}…` : raw;
}

/** The reply text carried by an error of the AI SDK, when it carries one. */
function replyTextOf(error: unknown): string | undefined {
  const text = error && typeof error === 'object' ? (error as { text?: unknown }).text : undefined;
  return typeof text === 'string' ? text : undefined;
}

/** A reply kept for the details, when there is one. */
const rawOf = (raw: string | undefined): Pick<ModelFailure, 'raw'> => (raw ? { raw: clipReply(raw) } : {});

/** The service's answer was no model reply: a web page, no body, or some other text. */
function badResponseOf(error: APICallError): ModelFailure {
  const body = typeof error.responseBody === 'string' ? error.responseBody.trim() : '';
  return {
    kind: 'badResponse',
    status: error.statusCode,
    body: !body ? 'empty' : body.startsWith('<') ? 'page' : 'other',
    ...rawOf(body || undefined),
  };
}

const OWN_TRANSPORT_ERRORS = new Set(['ModelIdleTimeoutError', 'ModelReplyTooLargeError', 'ModelReplyTooSlowError', 'ModelStreamUnfinishedError']);

/** Sorts any failure of a model request into what happened. */
export function classifyModelError(error: unknown): ModelFailure {
  const seen = new Set<unknown>();
  const visit = (value: unknown): ModelFailure => {
    if (value instanceof ModelRequestError || value instanceof StructuredReplyError) return value.failure;
    if (value instanceof Error && value.name === 'ModelIdleTimeoutError') {
      const timeout = value as Error & { seconds?: number; firstByte?: boolean };
      return { kind: 'timeout', seconds: timeout.seconds, firstByte: timeout.firstByte };
    }
    if (value instanceof Error && value.name === 'ModelReplyTooSlowError') {
      const slow = value as Error & { bytes?: number; seconds?: number; whole?: boolean };
      return { kind: 'slow', bytes: slow.bytes, seconds: slow.seconds, ...(slow.whole ? { whole: true } : {}) };
    }
    if (value instanceof Error && value.name === 'ModelStreamUnfinishedError') return { kind: 'unfinished' };
    if (value instanceof Error && value.name === 'ModelReplyTooLargeError') {
      const large = value as Error & { bytes?: number; declared?: boolean };
      return { kind: 'tooLarge', size: large.bytes, sizeInBytes: true, ...(large.declared ? {} : { atLeast: true }) };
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
        return { kind: 'streamCut', ...transportFailure(messageOf(cause)) };
      }
      if (value.message.startsWith('Cannot connect to API')) {
        return { kind: 'network', ...transportFailure(messageOf(cause) || value.message.replace(/^Cannot connect to API:\s*/, '')) };
      }
      // A body that is no chat reply at all: a proxy's web page, nothing, or JSON of another service.
      if (value.message.includes('Invalid JSON response')) return badResponseOf(value);
    }
    // A reply without any answer in it (an empty list of choices).
    if (isInvalidResponseDataError(value)) return { kind: 'empty' };
    if (isNoObjectGeneratedError(value)) {
      const raw = value.text;
      if (value.finishReason === 'length') return { kind: 'cutOff', ...rawOf(raw) };
      if (isTypeValidationError(cause)) {
        return replyShapeFailure(issuesOf(cause.cause) ?? [], raw ?? JSON.stringify(cause.value, null, 2), cause.value);
      }
      if (!raw || !raw.trim()) return { kind: 'empty' };
      return { kind: 'notJson', ...rawOf(raw) };
    }
    if (isTypeValidationError(value)) {
      const issues = issuesOf(value.cause) ?? [];
      return replyShapeFailure(issues, JSON.stringify(value.value, null, 2), value.value);
    }
    if (isJsonParseError(value)) return { kind: 'notJson', ...rawOf(value.text) };
    const issues = issuesOf(value);
    if (issues && value instanceof Error && value.name === 'ZodError') return replyShapeFailure(issues, replyTextOf(value));

    const message = messageOf(value);
    if (message.includes('Failed to process successful response')) {
      return { kind: 'streamCut', ...transportFailure(messageOf(cause)) };
    }
    if (message.includes('Failed to fetch') || message.includes('fetch failed')) {
      const own = transportFailure(message.replace(/^.*?(?:Failed to fetch|fetch failed):?/, ''));
      return { kind: 'network', ...(own.reason ? own : transportFailure(messageOf(cause))) };
    }
    if (value instanceof SyntaxError || message.includes('Invalid JSON response')) {
      return { kind: 'notJson', ...rawOf(replyTextOf(value)) };
    }
    if (message.includes('模型返回为空') || message.includes('the model did not return a response')) return { kind: 'empty' };
    const because = causeText(value);
    return { kind: 'other', text: because && !message.includes(because) ? `${message} (${because})` : message };
  };
  const failure = visit(error);
  const service = taggedService(error);
  return service && !failure.service ? { ...failure, service } : failure;
}

function combine(first: unknown, second: unknown, requests: number | undefined): ModelFailure {
  const a = classifyModelError(first);
  if (second === undefined) return { ...a, requests: requests ?? a.requests };
  const b = classifyModelError(second);
  if (failureClause(a) === failureClause(b)) return { ...b, raw: b.raw ?? a.raw, requests };
  return { kind: 'twice', parts: [a, b], requests };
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
  if (!bytes) return t('units.characters', { n: size.toLocaleString(i18next.language), count: size });
  const megabytes = size / (1024 * 1024);
  return t('units.megabytes', { n: megabytes.toLocaleString(i18next.language, { maximumFractionDigits: 1 }) });
}

/** The service a failed request went to, when the error names it: its provider id, or a name. */
function taggedService(error: unknown): string | undefined {
  let current: unknown = error;
  for (let depth = 0; depth < 4 && current instanceof Error; depth++) {
    const tag = (current as { llmProvider?: unknown }).llmProvider;
    if (typeof tag === 'string' && tag) return tag;
    current = causeOf(current);
  }
  return undefined;
}

function serviceName(error: unknown, explicit?: string, failure?: ModelFailure): string {
  if (explicit) return explicit;
  // Named when worded, so that the custom service is named in the language of the text around it.
  const named = failure?.service ?? taggedService(error);
  if (named) return providerMessageName(named);
  return providerMessageName(lastConfiguredProviderId());
}

/** The transport's cause as a note in the interface language; none for a cause the clause already says. */
function transportNote(failure: ModelFailure): string {
  if (!failure.transport) return '';
  if (failure.kind === 'streamCut' && (failure.transport === 'reset' || failure.transport === 'closed')) return '';
  return transportCauseText(failure.transport);
}

/** What happened, without the requests count, as a clause other texts embed. */
function failureClause(failure: ModelFailure, name = 'DeepSeek'): string {
  const withMessage = (text: string) =>
    failure.providerMessage ? t('reason.withMessage', { reason: text, message: failure.providerMessage }) : text;
  switch (failure.kind) {
    case 'status':
      return withMessage(
        failure.status === 401 || failure.status === 403
          ? t('reason.keyRefused', { status: failure.status })
          : t('reason.status', { status: failure.status }),
      );
    case 'rateLimited':
      return withMessage(
        failure.retryAfterMs !== undefined
          ? t('reason.rateLimitedWait', { wait: formatWait(failure.retryAfterMs) })
          : t('reason.rateLimited'),
      );
    case 'waitTooLong':
      return withMessage(
        t('reason.waitTooLong', { wait: formatWait(failure.retryAfterMs ?? 0), max: formatWait(failure.maxWaitMs ?? 0) }),
      );
    case 'network': {
      if (failure.transport === 'reset') return t('reason.dropped', { name });
      const note = transportNote(failure);
      return note ? t('reason.networkWhy', { name, reason: note }) : t('reason.network', { name });
    }
    case 'streamCut': {
      const note = transportNote(failure);
      return note ? t('reason.streamCutWhy', { reason: note }) : t('reason.streamCut');
    }
    case 'timeout':
      return t(failure.firstByte ? 'reason.silent' : 'reason.stalled', { seconds: failure.seconds ?? 0 });
    case 'slow':
      return failure.whole
        ? t('reason.slowWhole', { wait: formatWait((failure.seconds ?? 0) * 1000) })
        : t('reason.slow', { bytes: failure.bytes ?? 0, count: failure.bytes ?? 0, seconds: failure.seconds ?? 0 });
    case 'cutOff':
      return t('reason.cutOff');
    case 'unfinished':
      return t('reason.unfinished');
    case 'tooShort':
      return t('reason.tooShort', { size: formatSize(failure.size ?? 0, false) });
    case 'json':
      return t('reason.json');
    case 'tooLarge':
      return t(failure.atLeast ? 'reason.tooLargeAtLeast' : 'reason.tooLarge', {
        size: formatSize(failure.size ?? 0, failure.sizeInBytes === true),
      });
    case 'notJson':
      return t('reason.notJson');
    case 'wrongShape':
    case 'blank': {
      const fields = failure.fields ?? [];
      const shown = fields.slice(0, 3).join(', ') + (fields.length > 3 ? ', …' : '');
      const key = failure.kind === 'blank' ? 'reason.blank' : 'reason.wrongShape';
      return shown ? t(`${key}Fields`, { fields: shown }) : t(key);
    }
    case 'badResponse':
      return t(`reason.bad${failure.body === 'page' ? 'Page' : failure.body === 'empty' ? 'Empty' : 'Other'}`, {
        status: failure.status ?? 200,
      });
    case 'noChapters':
      return t('reason.noChapters');
    case 'noProse':
      return t('reason.noProse');
    case 'empty':
      return t('reason.empty');
    case 'twice':
      return t('reason.twice', { first: failureClause(failure.parts![0], name), second: failureClause(failure.parts![1], name) });
    default:
      return shorten(failure.text ?? '', 400) || t('unknown');
  }
}

/**
 * The clause with the requests sent for it: always when `counted` and the
 * count is known, else only when there were several.
 */
function reasonOf(failure: ModelFailure, name: string, counted = false): string {
  const clause = failureClause(failure, name);
  const sent = failure.requests ?? 0;
  if (sent > 1) return t('reason.requests', { reason: clause, n: sent, count: sent });
  return counted && sent === 1 ? t('reason.oneRequest', { reason: clause }) : clause;
}

/** What happened to the request, as a clause ("HTTP 503 from the model service: overloaded (3 requests sent)"). */
export function modelFailureReason(error: unknown, providerName?: string): string {
  const failure = classifyModelError(error);
  return reasonOf(failure, serviceName(error, providerName, failure));
}

/**
 * A failure as a record to keep with a book (JSON, with the service it went
 * to named): what its clause is worded from, without the raw reply and the
 * field-by-field issues, which only its details show.
 */
export function modelFailureRecord(error: unknown): ModelFailure {
  const strip = (failure: ModelFailure): ModelFailure => {
    const kept: ModelFailure = { ...failure };
    delete kept.raw;
    delete kept.issues;
    delete kept.details;
    if (failure.parts) kept.parts = [strip(failure.parts[0]), strip(failure.parts[1])];
    return kept;
  };
  const failure = classifyModelError(error);
  const service = failure.service ?? taggedService(error);
  return strip(service ? { ...failure, service } : failure);
}

/** The clause of a failure kept as a record (see modelFailureReason), worded in the interface language of now. */
export function modelFailureClause(failure: ModelFailure): string {
  return reasonOf(failure, serviceName(undefined, undefined, failure));
}

/**
 * The sentence of a failure kept as a record (remembered between visits, or
 * cached with a set of tiers), worded in the interface language of now; a
 * text kept by an older version is shown as it is.
 */
export function describeFailureRecord(failure: ModelFailure | string): string {
  if (typeof failure === 'string') return failure;
  return asSentence(reasonOf(failure, serviceName(undefined, undefined, failure)));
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

/** The most failed fields the details list; the rest are counted. */
const DETAIL_ISSUES = 12;

/**
 * What the details toggle of a failure shows, in the interface language: the
 * fields that did not fit and how, the transport's own words, and the reply
 * as received. Null when there is nothing more to show.
 */
export function describeFailureDetails(failure: ModelFailure | string | null | undefined): string | null {
  if (!failure || typeof failure !== 'object') return null;
  if (failure.details) return failure.details;
  const parts = failure.kind === 'twice' && failure.parts ? failure.parts : [failure];
  const blocks: string[] = [];
  for (const part of parts) {
    const issues = part.issues ?? [];
    if (issues.length > 0) {
      const lines = issues.slice(0, DETAIL_ISSUES).map((issue) => t('details.issue', { path: issue.path, how: t(`issue.${issue.code}`) }));
      if (issues.length > DETAIL_ISSUES) lines.push(t('details.moreIssues', { n: issues.length - DETAIL_ISSUES, count: issues.length - DETAIL_ISSUES }));
      blocks.push([t('details.fields'), ...lines].join('\n'));
    }
    if (part.reason && (part.kind === 'network' || part.kind === 'streamCut')) blocks.push(t('details.transport', { reason: part.reason }));
    if (part.raw) blocks.push(`${t('details.reply')}\n${part.raw}`);
  }
  return blocks.length > 0 ? blocks.join('\n\n') : null;
}

/** The details of a failed model request, for a details toggle; null when there are none. */
export function modelFailureDetails(error: unknown): string | null {
  if (error == null) return null;
  return describeFailureDetails(classifyModelError(error));
}

/** What the user can do about a connection that could not be made or broke, as a key under `messages.llm.advice`. */
function connectionAdvice(failure: ModelFailure): string {
  switch (failure.transport) {
    case 'refused':
      return 'refused';
    case 'dns':
    case 'tls':
    case 'reset':
      return 'address';
    default:
      return 'network';
  }
}

/**
 * What a request was for, as far as the advice goes: planning or writing a
 * book (where a smaller depth asks for less), or an answer of another view.
 */
export type ModelRequestScope = 'book' | 'answer';

/** What the user can do about a failure, as a message key under `messages.llm.advice`. */
function adviceOf(failure: ModelFailure, scope: ModelRequestScope = 'book'): string | null {
  switch (failure.kind) {
    case 'status': {
      const status = failure.status ?? 0;
      if (status === 401 || status === 403) return 'key';
      if (status === 402) return 'balance';
      if (status >= 500 || status === 408 || status === 409) return 'later';
      return 'model';
    }
    case 'rateLimited':
      return failure.retryAfterMs !== undefined ? 'wait' : 'rateLimited';
    case 'waitTooLong':
      return 'wait';
    case 'network':
      return connectionAdvice(failure);
    case 'streamCut':
    case 'timeout':
    case 'slow':
      return 'later';
    case 'unfinished':
      return 'retry';
    case 'cutOff':
      return scope === 'book' ? 'cutOff' : 'cutOffAnswer';
    case 'tooLarge':
      return 'tooLarge';
    case 'notJson':
    case 'wrongShape':
    case 'blank':
    case 'noChapters':
      return 'form';
    case 'noProse':
    case 'json':
    case 'tooShort':
      return 'noProse';
    case 'badResponse':
      return 'address';
    case 'twice':
      return failure.parts ? adviceOf(failure.parts[1], scope) : null;
    default:
      return null;
  }
}

/** What the user can do about a failure, as a message key, or null when nothing can be said. */
export function modelFailureAdviceKey(failure: ModelFailure, scope: ModelRequestScope = 'book'): string | null {
  const advice = adviceOf(failure, scope);
  return advice ? `messages.llm.advice.${advice}` : null;
}

/**
 * The longer text of a failure kept as a record, as the outline flows and the
 * workbench say it: what happened, with the requests sent for it, and what to
 * do about it. A reply that held no usable text keeps the empty-reply text
 * with its common causes.
 */
export function describeLlmFailure(failure: ModelFailure | string, providerName?: string, scope: ModelRequestScope = 'book'): string {
  if (typeof failure === 'string') return failure;
  const name = serviceName(undefined, providerName, failure);
  // A structured request that failed twice is told by its last failure's cause.
  const decisive = failure.kind === 'twice' && failure.parts ? failure.parts[1] : failure;
  const reason = reasonOf(failure, name, true);
  if (decisive.kind === 'empty') {
    const detail = failure.kind === 'twice' || failure.requests ? t('detail', { detail: reason }) : '';
    return t('emptyReply', { detail });
  }
  const advice = adviceOf(failure, scope);
  return advice ? t('withAdvice', { text: asSentence(reason), advice: t(`advice.${advice}`) }) : asSentence(reason);
}

/**
 * The user's text for any failure of a language-model call, in the wording of
 * the outline flows (see describeLlmFailure). `providerName` names the service
 * in the network-failure text when the error does not.
 */
export function describeLlmError(error: unknown, providerName?: string, scope: ModelRequestScope = 'book'): string {
  if (error == null || error === '' || error === false) return t('unknown');
  const failure = classifyModelError(error);
  const message = messageOf(error);
  if (failure.kind === 'other') {
    // A failed structured call of unknown form: the empty-reply text with its cause.
    if (['No object generated', '结构化 JSON 解析失败'].some((m) => message.includes(m))) {
      const cause = causeText(error);
      return t('emptyReply', { detail: cause ? t('detail', { detail: cause }) : '' });
    }
    return reasonOf(failure, serviceName(error, providerName, failure));
  }
  if (failure.kind === 'notJson' && !(error instanceof StructuredReplyError) && message.includes('Invalid JSON response')) {
    return t('invalidJson');
  }
  return describeLlmFailure(failure, serviceName(error, providerName, failure), scope);
}

/** The user's text for a failed answer of a view (an overview, a question): what happened, the requests, what to do. */
export function describeAnswerError(error: unknown): string {
  return describeLlmError(error, undefined, 'answer');
}
