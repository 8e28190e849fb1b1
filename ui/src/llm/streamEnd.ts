// A streamed reply says that it is whole: an OpenAI-compatible service ends
// its events with a finish reason and "[DONE]", an Anthropic one with a stop
// reason and "message_stop". A stream that closes without any of these
// stopped part-way (a proxy that gave up, a service that crashed between two
// events), though the connection itself closed cleanly: its text is not the
// whole answer, and reading it fails once the body ends.
import type { FetchFn } from './fetch';

/** A streamed reply whose body closed before the service marked its end. */
export class ModelStreamUnfinishedError extends Error {
  constructor() {
    super("The model's streamed reply closed before the service marked its end");
    this.name = 'ModelStreamUnfinishedError';
  }
}

/** The signs of a whole reply in either wire format (a present reason, not a null one). */
const END_SIGNS = /data:\s*\[DONE\]|"finish_reason"\s*:\s*"|"stop_reason"\s*:\s*"|event:\s*message_stop|"type"\s*:\s*"message_stop"/;
/** Enough of the text before a piece to find a sign split between two pieces. */
const TAIL_CHARS = 64;

/** Watches the text of an event stream for a sign of its end. */
export function streamEndWatcher() {
  const decoder = new TextDecoder();
  let tail = '';
  let seen = false;
  return {
    see(piece: Uint8Array): void {
      if (seen) return;
      const text = tail + decoder.decode(piece, { stream: true });
      seen = END_SIGNS.test(text);
      tail = text.slice(-TAIL_CHARS);
    },
    get ended(): boolean {
      return seen || END_SIGNS.test(tail + decoder.decode());
    },
  };
}

const isEventStream = (response: Response) => (response.headers.get('content-type') ?? '').toLowerCase().includes('text/event-stream');

/** `send`, with a streamed reply that closes without its end failing as ModelStreamUnfinishedError. */
export function withStreamEnd(send: FetchFn): FetchFn {
  return async (input, init) => {
    const response = await send(input, init);
    if (!response.ok || !response.body || !isEventStream(response)) return response;
    const reader = response.body.getReader();
    const watch = streamEndWatcher();
    const body = new ReadableStream<Uint8Array>({
      async pull(stream) {
        try {
          const { done, value } = await reader.read();
          if (!done) {
            watch.see(value);
            stream.enqueue(value);
          } else if (watch.ended || init?.signal?.aborted) {
            stream.close();
          } else {
            stream.error(new ModelStreamUnfinishedError());
          }
        } catch (error) {
          stream.error(error);
        }
      },
      cancel(reason) {
        return reader.cancel(reason);
      },
    });
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}
