// When a failed model request is worth sending again, and after how long: the
// one rule of every caller that retries (the structured calls, the chapters of
// a run). A request is sent again only for what may pass: a busy or limited
// service, a broken connection, a reply that stalled. A service that stayed
// silent through the whole first-byte wait, a refusal (bad key, unknown
// model), an answer that is no model reply at all, or a wait longer than a
// caller does ends the call at once.
import { ModelRequestError, classifyModelError, type ModelFailure, type ModelFailureKind } from './errors';

export const MODEL_RETRY = {
  /** Requests per call at most. */
  attempts: 3,
  /** The wait before the second request; doubled before each further one. */
  baseMs: 2000,
  /** The longest wait a caller does; a service that asks for more ends the call at once. */
  maxWaitMs: 60_000,
};

const REPLY_FORM: ReadonlySet<ModelFailureKind> = new Set([
  'cutOff',
  'tooLarge',
  'notJson',
  'wrongShape',
  'blank',
  'noChapters',
  'noProse',
  'json',
  'tooShort',
  'empty',
]);

/** A reply came, but of the wrong form (cut off, too large, no JSON, the wrong fields, nothing in its fields, empty). */
export function isReplyFormFailure(failure: ModelFailure): boolean {
  return REPLY_FORM.has(failure.kind);
}

/**
 * A failure that may pass when the same request is sent later: the service,
 * or the way to it, was down, busy or slow. A refusal (a key, a model, a
 * request it will not take) and a reply of the wrong form will come back the
 * same.
 */
export function isOutage(failure: ModelFailure): boolean {
  switch (failure.kind) {
    case 'network':
    case 'streamCut':
    case 'unfinished':
    case 'timeout':
    case 'slow':
    case 'rateLimited':
    case 'waitTooLong':
      return true;
    case 'status': {
      const status = failure.status ?? 0;
      return status >= 500 || status === 408 || status === 409 || status === 429;
    }
    case 'twice':
      return (failure.parts ?? []).some(isOutage);
    default:
      return false;
  }
}

export function isAbortError(error: unknown): boolean {
  return (error instanceof Error || error instanceof DOMException) && error.name === 'AbortError';
}

export type RetryPlan =
  | { retry: true; waitMs: number; failure: ModelFailure }
  | { retry: false; error: unknown; failure: ModelFailure };

/**
 * After attempt `attempt` (from 1) failed with `error`: send again after
 * `waitMs`, or stop with `error` (a Retry-After past the longest wait becomes
 * an error that names the time asked). Replies of the wrong form and other
 * failures are sent again at once; the caller decides whether they count.
 */
export function planRetry(error: unknown, attempt: number, policy = MODEL_RETRY): RetryPlan {
  const failure = classifyModelError(error);
  const backoff = Math.min(policy.baseMs * 2 ** Math.max(0, attempt - 1), policy.maxWaitMs);
  const stop = (raised: unknown = error): RetryPlan => ({ retry: false, error: raised, failure });
  if (isAbortError(error)) return stop();
  switch (failure.kind) {
    case 'status':
    case 'rateLimited': {
      const status = failure.status ?? 0;
      if (!(status === 408 || status === 409 || status === 429 || status >= 500)) return stop();
      const asked = failure.retryAfterMs;
      if (asked === undefined) return { retry: true, waitMs: backoff, failure };
      if (asked > policy.maxWaitMs) {
        return stop(
          new ModelRequestError({
            kind: 'waitTooLong',
            status,
            retryAfterMs: asked,
            maxWaitMs: policy.maxWaitMs,
            providerMessage: failure.providerMessage,
          }),
        );
      }
      return { retry: true, waitMs: asked, failure };
    }
    case 'network':
    case 'streamCut':
    case 'unfinished':
    case 'slow':
      return { retry: true, waitMs: backoff, failure };
    case 'timeout':
      // A service that accepted the request and never answered is not asked for a second full wait.
      return failure.firstByte ? stop() : { retry: true, waitMs: backoff, failure };
    // A proxy's page, or a body that is no chat reply, comes back the same from the same address.
    case 'waitTooLong':
    case 'badResponse':
      return stop();
    default:
      return { retry: true, waitMs: 0, failure };
  }
}

/** Waits `ms`, or less when `signal` aborts. */
export function pause(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (ms <= 0 || signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener('abort', done, { once: true });
  });
}
