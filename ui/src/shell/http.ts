// The desktop shell's HTTP facility: a `fetch` that behaves like the standard
// one but is carried out by the host, so no cross-origin rules apply. The body
// is a ReadableStream fed as the bytes arrive; an AbortSignal cancels the
// request on the host, mid-stream included.
//
// Host operations (all "plugin:http|…"):
//   fetch {clientConfig:{method,url,headers:[[name,value]…],body:base64|null,maxRedirects}} -> rid
//       (refuses addresses outside the configured scope)
//   fetch_send {rid} -> {status,statusText,url,headers,rid} once the head has arrived
//   fetch_read_body {rid,streamChannel} -> null when the body has ended; every
//       piece of it is sent to the channel first, as base64 text
//   fetch_cancel {rid}, fetch_cancel_body {rid} -> null
import { Channel, invoke } from './core';
import { isInsideApp } from './core';

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function headerOf(head: ResponseHead, name: string): string | undefined {
  return head.headers.find(([n]) => n.toLowerCase() === name)?.[1];
}

function errorText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

/** Rejects as soon as `signal` aborts; otherwise settles like `promise`. */
function raceAbort<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortReason(signal));
    if (signal.aborted) return onAbort();
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (v) => {
        signal.removeEventListener('abort', onAbort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener('abort', onAbort);
        reject(e);
      },
    );
  });
}

export async function fetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);

  // The standard constructor settles method, headers and the body's content type.
  const request = new Request(input, init);
  const bodyBytes = request.body ? new Uint8Array(await request.arrayBuffer()) : null;
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));

  let rid: number;
  try {
    rid = await invoke<number>('plugin:http|fetch', {
      clientConfig: {
        method: request.method,
        url: request.url,
        headers,
        body: bodyBytes ? bytesToBase64(bodyBytes) : null,
        maxRedirects: request.redirect === 'follow' ? 20 : 0,
      },
    });
  } catch (refusal) {
    // The host's reason is the message; callers see only the text.
    // eslint-disable-next-line preserve-caught-error
    throw new TypeError(errorText(refusal));
  }

  let finished = false;
  const cancel = (operation: 'fetch_cancel' | 'fetch_cancel_body') => {
    if (finished) return;
    finished = true;
    invoke('plugin:http|' + operation, { rid }).catch(() => {});
  };
  let onAbortBody: (() => void) | undefined;
  const onAbort = () => {
    cancel('fetch_cancel');
    onAbortBody?.();
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  const release = () => signal?.removeEventListener('abort', onAbort);

  let head: ResponseHead;
  try {
    head = await raceAbort(invoke<ResponseHead>('plugin:http|fetch_send', { rid }), signal);
  } catch (error) {
    release();
    if (signal?.aborted) throw abortReason(signal);
    finished = true;
    // The standard fetch's network failure, with the host's reason after it. No
    // cause: the AI SDK would turn a "Failed to fetch" with a cause into its own
    // retried "Cannot connect to API" error and lose the wording.
    // eslint-disable-next-line preserve-caught-error
    throw new TypeError(`Failed to fetch: ${errorText(error)}`);
  }

  if (request.redirect === 'error' && head.status >= 300 && head.status < 400) {
    cancel('fetch_cancel');
    release();
    throw new TypeError(`Failed to fetch: redirect to ${headerOf(head, 'location') ?? 'another address'} refused`);
  }

  const nullBody = NULL_BODY_STATUSES.has(head.status) || request.method === 'HEAD';
  let body: ReadableStream<Uint8Array> | null = null;
  if (nullBody) {
    // Reading nothing still lets the host finish and forget the request.
    const channel = new Channel<string>();
    invoke('plugin:http|fetch_read_body', { rid, streamChannel: channel })
      .catch(() => {})
      .finally(() => {
        finished = true;
        channel.close();
        release();
      });
  } else {
    body = new ReadableStream<Uint8Array>({
      start(controller) {
        let open = true;
        const channel = new Channel<string>((piece) => {
          if (open) controller.enqueue(base64ToBytes(piece));
        });
        const end = (fn: () => void) => {
          if (!open) return;
          open = false;
          finished = true;
          channel.close();
          release();
          fn();
        };
        onAbortBody = () => end(() => controller.error(abortReason(signal!)));
        invoke('plugin:http|fetch_read_body', { rid, streamChannel: channel }).then(
          () => end(() => controller.close()),
          (error) => end(() => controller.error(new TypeError(`Failed to fetch: ${errorText(error)}`))),
        );
      },
      cancel() {
        cancel('fetch_cancel_body');
        release();
      },
    });
  }

  const replyHeaders = new Headers();
  for (const [name, value] of head.headers) {
    try {
      replyHeaders.append(name, value);
    } catch {
      // A header the page's Headers cannot hold is left out.
    }
  }
  const response = new Response(body, {
    status: head.status < 200 || head.status > 599 ? 200 : head.status,
    statusText: /^[\t\x20-\x7E\x80-\xFF]*$/.test(head.statusText) ? head.statusText : '',
    headers: replyHeaders,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  if (head.status < 200 || head.status > 599) {
    Object.defineProperty(response, 'status', { value: head.status });
  }
  return response;
}

/** The shell's HTTP facility inside the application, the page's own fetch elsewhere. */
export function selectHttpFetch(): typeof globalThis.fetch {
  return isInsideApp() ? fetch : globalThis.fetch.bind(globalThis);
}
