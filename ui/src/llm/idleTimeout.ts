// Idle time-outs of language-model requests: a request that receives no
// byte for too long is given up, so a service that never answers or never
// finishes cannot hold a run forever. The wait for the first byte of a reply
// (the model may think for minutes before it writes) is longer than the wait
// between two pieces of a reply. The requests in flight also tell how long
// the interface has been waiting, for the views that show it. A reply body is
// bounded in size as well.
import i18next from 'i18next';
import type { FetchFn } from './fetch';

export const MODEL_IDLE_TIMEOUTS = {
  /** From sending until the response head, and from the head until the body's first piece. */
  firstByteMs: 600_000,
  /** Between two pieces of the body. */
  betweenChunksMs: 90_000,
  /**
   * The most a reply body may hold. The largest reply asked for (32k tokens,
   * streamed as events) stays well below it; a reply past it is refused
   * before it can take the page's memory and time.
   */
  maxBodyBytes: 8 * 1024 * 1024,
  /**
   * A reply whose body still brings fewer than `trickleBytes` in each
   * `trickleWindowMs` once that long has passed since its first piece is given
   * up: a service trickling a byte a second would hold a request for half an
   * hour. A real model streams far more, even a slow one on this machine
   * (each token is an event of a hundred bytes or more).
   */
  trickleWindowMs: 60_000,
  trickleBytes: 1024,
  /** The longest one request may take, from sending to its last byte. */
  wholeReplyMs: 30 * 60_000,
  /** The sign that a reply is coming slowly: fewer than `slowBytes` in the last `slowWindowMs`. */
  slowWindowMs: 10_000,
  slowBytes: 256,
};

/**
 * A reply that came too slowly: fewer than `bytes` in each `seconds` (a
 * trickle), or, with `whole`, not finished within `seconds` at all.
 */
export class ModelReplyTooSlowError extends Error {
  readonly bytes: number;
  readonly seconds: number;
  readonly whole: boolean;
  constructor(bytes: number, seconds: number, whole = false) {
    super(whole ? `The model's reply took longer than ${seconds} s and was given up` : `The model's reply brought ${bytes} bytes in ${seconds} s and was given up`);
    this.name = 'ModelReplyTooSlowError';
    this.bytes = bytes;
    this.seconds = seconds;
    this.whole = whole;
  }
}

/**
 * A reply body past the bound of MODEL_IDLE_TIMEOUTS.maxBodyBytes: `bytes` is
 * its size when its head declared one (`declared`), else the bound it went
 * past, since the rest is never read.
 */
export class ModelReplyTooLargeError extends Error {
  readonly bytes: number;
  readonly declared: boolean;
  constructor(bytes: number, declared = false) {
    super(`The model's reply exceeded ${bytes} bytes and was refused`);
    this.name = 'ModelReplyTooLargeError';
    this.bytes = bytes;
    this.declared = declared;
  }
}

export class ModelIdleTimeoutError extends Error {
  readonly seconds: number;
  /** Not even the first byte came: the service accepted the request and stayed silent. */
  readonly firstByte: boolean;
  constructor(seconds: number, firstByte: boolean) {
    super(i18next.t(firstByte ? 'messages.llm.idleFirstByte' : 'messages.llm.idleBetweenChunks', { seconds }));
    this.name = 'ModelIdleTimeoutError';
    this.seconds = seconds;
    this.firstByte = firstByte;
  }
}

/** The fewest pieces in a window that make a trickle rather than a pause in a reply. */
const TRICKLE_PIECES = 8;

/** The time of the last byte of each request in flight. */
const inFlight = new Map<number, number>();
/** The pieces of each reply body in flight: when its first came, and each recent piece's time and size. */
const arriving = new Map<number, { since: number; pieces: [time: number, bytes: number][] }>();
let nextId = 1;

/** How long the longest-waiting request in flight has had no byte, in ms; 0 without one. */
export function longestModelWaitMs(now = Date.now()): number {
  let longest = 0;
  for (const last of inFlight.values()) longest = Math.max(longest, now - last);
  return longest;
}

/** Bytes of `pieces` that came after `from`. */
const bytesSince = (pieces: [number, number][], from: number) =>
  pieces.reduce((sum, [time, bytes]) => (time > from ? sum + bytes : sum), 0);

/**
 * A reply in flight that is coming slowly: its body has been arriving for
 * at least MODEL_IDLE_TIMEOUTS.slowWindowMs and brought fewer than `slowBytes`
 * in that last stretch. The slowest one's bytes in that stretch, or null.
 */
export function slowModelReply(now = Date.now()): { bytes: number; seconds: number } | null {
  const { slowWindowMs, slowBytes } = MODEL_IDLE_TIMEOUTS;
  let slowest: number | null = null;
  for (const body of arriving.values()) {
    if (now - body.since < slowWindowMs) continue;
    const bytes = bytesSince(body.pieces, now - slowWindowMs);
    if (bytes < slowBytes && (slowest === null || bytes < slowest)) slowest = bytes;
  }
  return slowest === null ? null : { bytes: slowest, seconds: Math.round(slowWindowMs / 1000) };
}

/** `send` with the idle time-outs (ModelIdleTimeoutError) and the bound on a reply's size (ModelReplyTooLargeError). */
export interface ModelRequestBounds {
  firstByteMs: number;
  betweenChunksMs: number;
  maxBodyBytes?: number;
  trickleWindowMs?: number;
  trickleBytes?: number;
  wholeReplyMs?: number;
}

export function withIdleTimeout(send: FetchFn, timeouts: ModelRequestBounds = MODEL_IDLE_TIMEOUTS): FetchFn {
  return async (input, init) => {
    const id = nextId++;
    const sentAt = Date.now();
    inFlight.set(id, sentAt);
    const touch = () => inFlight.has(id) && inFlight.set(id, Date.now());
    const finish = () => {
      inFlight.delete(id);
      arriving.delete(id);
    };

    const controller = new AbortController();
    const outer = init?.signal ?? undefined;
    const onOuterAbort = () => controller.abort(outer?.reason);
    if (outer?.aborted) controller.abort(outer.reason);
    else outer?.addEventListener('abort', onOuterAbort, { once: true });

    // Every wait races a deadline; the one that fires gives the request up.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = <T>(work: Promise<T>, ms: number, firstByte: boolean): Promise<T> =>
      new Promise<T>((resolve, reject) => {
        timer = setTimeout(() => {
          const error = new ModelIdleTimeoutError(Math.round(ms / 1000), firstByte);
          controller.abort(error);
          reject(error);
        }, ms);
        work.then(resolve, reject).finally(() => clearTimeout(timer));
      });
    const release = () => {
      clearTimeout(timer);
      outer?.removeEventListener('abort', onOuterAbort);
      finish();
    };

    let response: Response;
    try {
      response = await deadline(send(input, { ...init, signal: controller.signal }), timeouts.firstByteMs, true);
    } catch (error) {
      release();
      throw error;
    }
    touch();
    if (!response.body) {
      release();
      return response;
    }
    const maxBytes = timeouts.maxBodyBytes ?? MODEL_IDLE_TIMEOUTS.maxBodyBytes;
    // A body whose head says it is too large is refused before it is read, and said with its size.
    const declared = Number(response.headers.get('content-length') ?? NaN);
    const declaredTooLarge = Number.isFinite(declared) && declared > maxBytes && !response.headers.get('content-encoding');

    const trickleWindowMs = timeouts.trickleWindowMs ?? MODEL_IDLE_TIMEOUTS.trickleWindowMs;
    const trickleBytes = timeouts.trickleBytes ?? MODEL_IDLE_TIMEOUTS.trickleBytes;
    const wholeReplyMs = timeouts.wholeReplyMs ?? MODEL_IDLE_TIMEOUTS.wholeReplyMs;
    const keptMs = Math.max(trickleWindowMs, MODEL_IDLE_TIMEOUTS.slowWindowMs);
    /** A reply too slow to wait for: a trickle through a whole window, or past the bound of a whole request. */
    const tooSlow = (now: number, size: number): ModelReplyTooSlowError | null => {
      const body = arriving.get(id);
      if (!body) {
        arriving.set(id, { since: now, pieces: [[now, size]] });
        return null;
      }
      body.pieces.push([now, size]);
      while (body.pieces.length > 0 && body.pieces[0][0] < now - keptMs) body.pieces.shift();
      if (now - sentAt > wholeReplyMs) return new ModelReplyTooSlowError(0, Math.round(wholeReplyMs / 1000), true);
      if (now - body.since < trickleWindowMs) return null;
      // A trickle, not a pause: many small pieces through the whole window.
      const recent = body.pieces.filter(([time]) => time > now - trickleWindowMs);
      const bytes = recent.reduce((sum, [, piece]) => sum + piece, 0);
      return recent.length >= TRICKLE_PIECES && bytes < trickleBytes
        ? new ModelReplyTooSlowError(bytes, Math.round(trickleWindowMs / 1000))
        : null;
    };

    const reader = response.body.getReader();
    let first = true;
    let received = 0;
    const body = new ReadableStream<Uint8Array>({
      async pull(stream) {
        const refuse = (error: ModelReplyTooLargeError): never => {
          controller.abort(error);
          throw error;
        };
        try {
          if (declaredTooLarge) refuse(new ModelReplyTooLargeError(declared, true));
          const wait = first ? timeouts.firstByteMs : timeouts.betweenChunksMs;
          const { done, value } = await deadline(reader.read(), wait, first);
          first = false;
          touch();
          if (done) {
            release();
            stream.close();
            return;
          }
          received += value.byteLength;
          if (received > maxBytes) refuse(new ModelReplyTooLargeError(maxBytes));
          const slow = tooSlow(Date.now(), value.byteLength);
          if (slow) {
            controller.abort(slow);
            throw slow;
          }
          stream.enqueue(value);
        } catch (error) {
          release();
          reader.cancel(error).catch(() => {});
          stream.error(error);
        }
      },
      cancel(reason) {
        release();
        return reader.cancel(reason);
      },
    });
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}
